// The test inspector: lets an end-to-end test read and drive the running app.
// Off unless TAVRIX_INSPECTOR names a socket path; then the app listens there
// (a Unix socket only this user can open, mode 0600) for one JSON command per
// line and answers each with one JSON object per line. docs/inspector.md
// lists the commands.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QQuickWindow;

namespace tavrix::client {

class InspectorStateProvider;

class TestInspector : public QObject {
  Q_OBJECT

 public:
  static constexpr char kEnvironmentVariable[] = "TAVRIX_INSPECTOR";
  // A command line longer than this is refused and the connection closed.
  static constexpr qint64 kMaxLineBytes = 64 * 1024;

  // Listens on `socketPath`; throws std::runtime_error when it cannot.
  TestInspector(QQuickWindow& window, const QString& socketPath, QObject* parent = nullptr);
  ~TestInspector() override;

  // An inspector on the socket TAVRIX_INSPECTOR names; null when it is unset.
  static std::unique_ptr<TestInspector> fromEnvironment(QQuickWindow& window);

  // Where "state" and "back" come from; the provider must outlive its use here
  // (set null before it goes).
  void setStateProvider(InspectorStateProvider* provider) { state_ = provider; }

  QString socketPath() const { return path_; }

  // Runs one command and gives its answer, as one socket line does.
  QJsonObject run(const QJsonObject& command);

 private:
  using Handler = QJsonObject (TestInspector::*)(const QJsonObject&);

  void acceptConnections();
  void serve(QLocalSocket* socket);

  QJsonObject find(const QJsonObject& command);
  QJsonObject click(const QJsonObject& command);
  QJsonObject type(const QJsonObject& command);
  QJsonObject texts(const QJsonObject& command);
  QJsonObject back(const QJsonObject& command);
  QJsonObject screenshot(const QJsonObject& command);
  QJsonObject state(const QJsonObject& command);
  QJsonObject windowState(const QJsonObject& command);

  QPointer<QQuickWindow> window_;
  QString path_;
  QLocalServer* server_ = nullptr;
  InspectorStateProvider* state_ = nullptr;
  std::map<QString, Handler> handlers_;
};

}  // namespace tavrix::client
