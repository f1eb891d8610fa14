/*
 * Serves the test inspector's line protocol. A QLocalServer on a descriptor from
 * platform::ListenLocalSocket accepts connections, and serve splits each socket's input into
 * lines. run looks up the cmd member in handlers_ and calls that member function, and the JSON
 * object it returns is written back as one compact line. Answers carry an ok member, and failures
 * add an error text. Handlers reach the window through a QPointer checked in run, and take state
 * and back from an optional InspectorStateProvider.
 */
#include "screens/inspector/test_inspector.h"

#include <unistd.h>

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLocalServer>
#include <QLocalSocket>
#include <QQuickItem>
#include <QQuickWindow>
#include <stdexcept>

#include "platform/local_socket.h"
#include "screens/inspector/inspector_input.h"
#include "screens/inspector/inspector_items.h"
#include "screens/inspector/inspector_state.h"

namespace tavrix::client {
namespace {

// Backlog handed to ListenLocalSocket.
constexpr int kBacklog = 4;

QJsonObject failure(const QString& error) { return {{"ok", false}, {"error", error}}; }

QByteArray line(const QJsonObject& answer) {
  // Compact output has no line breaks, so each answer is exactly one line.
  return QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n';
}

}  // namespace

TestInspector::TestInspector(QQuickWindow& window, const QString& socketPath, QObject* parent)
    : QObject(parent),
      window_(&window),
      path_(socketPath),
      handlers_{{QStringLiteral("find"), &TestInspector::find},
                {QStringLiteral("click"), &TestInspector::click},
                {QStringLiteral("type"), &TestInspector::type},
                {QStringLiteral("texts"), &TestInspector::texts},
                {QStringLiteral("back"), &TestInspector::back},
                {QStringLiteral("screenshot"), &TestInspector::screenshot},
                {QStringLiteral("state"), &TestInspector::state},
                {QStringLiteral("window"), &TestInspector::windowState}} {
  auto listening = platform::ListenLocalSocket(socketPath.toStdString(), 0600, kBacklog);
  if (!listening.ok())
    throw std::runtime_error("test inspector cannot listen on " + socketPath.toStdString() + ": " +
                             listening.error());
  server_ = new QLocalServer(this);
  // Ownership of the descriptor passes to the server here; if listen fails, the descriptor is
  // closed before throwing so it does not stay open.
  const int fd = listening.value().release();
  if (!server_->listen(fd)) {
    ::close(fd);
    throw std::runtime_error("test inspector cannot listen on " + socketPath.toStdString());
  }
  connect(server_, &QLocalServer::newConnection, this, &TestInspector::acceptConnections);
}

TestInspector::~TestInspector() {
  server_->close();
  // The socket file would otherwise stay on disk after the inspector goes.
  QFile::remove(path_);
}

std::unique_ptr<TestInspector> TestInspector::fromEnvironment(QQuickWindow& window) {
  const QString path = qEnvironmentVariable(kEnvironmentVariable);
  if (path.isEmpty()) return nullptr;
  return std::make_unique<TestInspector>(window, path);
}

void TestInspector::acceptConnections() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    // Each socket is served on every readyRead, and once more right away for data that may have
    // arrived before this connection was made.
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { serve(socket); });
    // The socket is freed through the event loop once the peer goes.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    serve(socket);
  }
}

void TestInspector::serve(QLocalSocket* socket) {
  while (socket->canReadLine()) {
    // Reads at most kMaxLineBytes bytes, so a longer line comes back without its newline.
    const QByteArray text = socket->readLine(kMaxLineBytes + 1);
    if (!text.endsWith('\n')) break;  // longer than allowed: refused below
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // Anything but a JSON object, an array or a parse error alike, gets a failure; the parse
    // error's text is added only when there was one.
    const QJsonObject answer =
        document.isObject() ? run(document.object())
                            : failure(QStringLiteral("not a JSON object: ") +
                                      (error.error ? error.errorString() : QStringLiteral("")));
    socket->write(line(answer));
  }
  // Over kMaxLineBytes is still buffered with no complete line, so a final answer is sent and the
  // connection is closed.
  if (socket->bytesAvailable() > kMaxLineBytes) {
    socket->write(line(failure(QStringLiteral("command line too long"))));
    socket->disconnectFromServer();
  }
}

QJsonObject TestInspector::run(const QJsonObject& command) {
  const QString name = command.value(QStringLiteral("cmd")).toString();
  const auto handler = handlers_.find(name);
  // The command name is checked before the window, so an unknown command is reported even when the
  // window has gone.
  if (handler == handlers_.end()) return failure(QStringLiteral("unknown command: ") + name);
  if (!window_) return failure(QStringLiteral("the window is gone"));
  return (this->*(handler->second))(command);
}

namespace {

// The item a command names by "name" or "text", or the failure to answer.
struct Target {
  QQuickItem* item = nullptr;
  QJsonObject failure;
};

Target target(const QQuickWindow& window, const QJsonObject& command) {
  // When both members are given, name wins and text is ignored.
  const bool byName = command.contains(QStringLiteral("name"));
  const QString key =
      command.value(byName ? QStringLiteral("name") : QStringLiteral("text")).toString();
  if (!byName && !command.contains(QStringLiteral("text")))
    return {nullptr, failure(QStringLiteral("give \"name\" or \"text\""))};
  QQuickItem* item =
      inspector::findItem(window, byName ? inspector::Match::Name : inspector::Match::Text, key);
  if (!item)
    return {nullptr, failure((byName ? QStringLiteral("no item named ")
                                     : QStringLiteral("no item with text ")) +
                             key)};
  return {item, {}};
}

QJsonObject ok(QJsonObject members = {}) {
  // Overwrites any ok member the handler supplied, so every success says true.
  members.insert(QStringLiteral("ok"), true);
  return members;
}

}  // namespace

QJsonObject TestInspector::find(const QJsonObject& command) {
  const Target t = target(*window_, command);
  return t.item ? ok(inspector::describe(*t.item)) : t.failure;
}

QJsonObject TestInspector::click(const QJsonObject& command) {
  const Target t = target(*window_, command);
  if (!t.item) return t.failure;
  // Clicks the centre of the visible part, so a half-clipped item is hit where it shows.
  const QRectF seen = inspector::visibleRect(t.item);
  if (seen.isEmpty()) return failure(QStringLiteral("not visible"));
  inspector::clickAt(*window_, seen.center());
  return ok();
}

QJsonObject TestInspector::type(const QJsonObject& command) {
  const QString name = command.value(QStringLiteral("name")).toString();
  // Here the item is found by name only. A missing text member gives an empty string, which only
  // moves the focus.
  QQuickItem* item = inspector::findItem(*window_, inspector::Match::Name, name);
  if (!item) return failure(QStringLiteral("no item named ") + name);
  inspector::typeInto(*window_, *item, command.value(QStringLiteral("text")).toString());
  return ok();
}

QJsonObject TestInspector::texts(const QJsonObject&) {
  return ok({{"texts", QJsonArray::fromStringList(inspector::visibleTexts(*window_))}});
}

QJsonObject TestInspector::back(const QJsonObject&) {
  if (!state_ || !state_->inspectorBack())
    return failure(QStringLiteral("nothing to go back from"));
  return ok();
}

QJsonObject TestInspector::screenshot(const QJsonObject& command) {
  const QString path = command.value(QStringLiteral("path")).toString();
  if (path.isEmpty()) return failure(QStringLiteral("give \"path\""));
  const QImage image = window_->grabWindow();
  if (image.isNull()) return failure(QStringLiteral("the window could not be captured"));
  if (!image.save(path, "PNG")) return failure(QStringLiteral("cannot write ") + path);
  return ok({{"width", image.width()}, {"height", image.height()}});
}

QJsonObject TestInspector::state(const QJsonObject&) {
  // All four members start as null or empty so the answer keeps its shape without a provider; the
  // provider's members replace them and may add others.
  QJsonObject answer{{"vpnStatus", QJsonValue()},
                     {"tab", QJsonValue()},
                     {"pages", QJsonArray()},
                     {"toast", QJsonValue()}};
  if (state_) {
    const QJsonObject known = state_->inspectorState();
    for (auto it = known.begin(); it != known.end(); ++it) answer.insert(it.key(), it.value());
  }
  return ok(answer);
}

QJsonObject TestInspector::windowState(const QJsonObject& command) {
  const QString show = command.value(QStringLiteral("show")).toString();
  // An empty or absent show only reports the state; any other unknown value fails before the
  // window is touched.
  if (show == QLatin1String("normal"))
    window_->showNormal();
  else if (show == QLatin1String("minimized"))
    window_->showMinimized();
  else if (show == QLatin1String("hidden"))
    window_->hide();
  else if (!show.isEmpty())
    return failure(QStringLiteral("show must be normal, minimized or hidden"));
  // minimized comes from the window's state flags, independently of visible.
  return ok({{"visible", window_->isVisible()},
             {"exposed", window_->isExposed()},
             {"minimized", (window_->windowStates() & Qt::WindowMinimized) != 0}});
}

}  // namespace tavrix::client
