// A stand-in client application for the host's tests: it renders a simple
// scene and, once the host has shown the window, calls "status" on the VPN
// channel. What it sees goes to $TAVRIX_TEST_APP_MARKER, one line per event.
// Unless $TAVRIX_TEST_APP_STAY is set it then quits the program.
#include <QCoreApplication>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include "engine/engine.h"
#include "engine/method_channel.h"

namespace {

using tavrix::engine::EncodableMap;
using tavrix::engine::Engine;
using tavrix::engine::MethodReply;

// Each call opens the marker file for appending and writes one line; if the variable is unset or
// the file cannot be opened, the line is dropped silently.
void Mark(const QString& line) {
  QFile file(qEnvironmentVariable("TAVRIX_TEST_APP_MARKER"));
  if (file.open(QIODevice::Append | QIODevice::WriteOnly)) file.write((line + "\n").toUtf8());
}

// Produces the text after "status " in the marker: not-implemented, error with code and message,
// success non-map, or ok with the map's status, "?" when that is not a string.
QString Describe(const MethodReply& reply) {
  if (reply.IsNotImplemented()) return QStringLiteral("not-implemented");
  if (reply.IsError()) {
    return QStringLiteral("error %1 %2")
        .arg(QString::fromStdString(reply.code), QString::fromStdString(reply.message));
  }
  const auto* map = reply.value.GetIf<EncodableMap>();
  if (map == nullptr) return QStringLiteral("success non-map");
  const auto* status = map->at("status").GetIf<std::string>();
  return QStringLiteral("ok %1").arg(QString::fromStdString(status ? *status : "?"));
}

// Parented to the view, so it lives as long as the view does.
class TestApp : public QObject {
 public:
  explicit TestApp(Engine* engine)
      : QObject(engine->view()),
        view_(engine->view()),
        channel_(engine->appMessenger(), "korvel_vpn") {
    QObject::connect(view_, &QWindow::visibleChanged, this, [this](bool visible) {
      // shown_ makes only the first time the window becomes visible count, so a later hide and
      // show sends no second status call.
      if (visible && !shown_) {
        shown_ = true;
        OnShown();
      }
    });
  }

 private:
  void OnShown() {
    Mark(QStringLiteral("shown %1x%2 at %3,%4 title=%5")
             .arg(view_->width())
             .arg(view_->height())
             .arg(view_->x())
             .arg(view_->y())
             .arg(view_->title()));
    // The reply callback quits the whole program unless TAVRIX_TEST_APP_STAY is set and non-empty.
    channel_.InvokeMethod("status", {}, [](MethodReply reply) {
      Mark(QStringLiteral("status ") + Describe(reply));
      if (qEnvironmentVariableIsEmpty("TAVRIX_TEST_APP_STAY")) QCoreApplication::quit();
    });
  }

  QQuickView* view_;
  tavrix::engine::MethodChannel channel_;
  bool shown_ = false;
};

}  // namespace

// Returns 2 when the engine has no view, 3 when the scene cannot be created, and 0 otherwise; the
// entry line records whether the window was already visible, which the startup test expects to be
// no.
extern "C" int TavrixAppEntry(void* handle, int argc, char** argv) {
  Engine* engine = tavrix::engine::EngineFromHandle(handle);
  QQuickView* view = engine->view();
  if (view == nullptr) return 2;
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromUtf8(argv[i]);
  Mark(QStringLiteral("entry args=%1 visible=%2")
           .arg(arguments.join(' '))
           .arg(view->isVisible() ? "yes" : "no"));

  // Parented to the view, so the component is freed with it.
  auto* component = new QQmlComponent(view->engine(), view);
  component->setData(
      "import QtQuick\n"
      "Rectangle { color: '#2f6bff'; Text { anchors.centerIn: parent; text: 'Tavrix' } }",
      QUrl());
  auto* item = qobject_cast<QQuickItem*>(component->create());
  if (item == nullptr) return 3;
  view->setContent(QUrl(), component, item);
  new TestApp(engine);
  return 0;
}
