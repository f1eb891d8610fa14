// The machine's floor for the desktop's start-up figure: a bare Qt Quick
// window (software renderer, one line of Chinese text in the system's Noto
// Sans CJK SC) that prints "frame" at its first frame and quits. The desktop
// bench times it from process start exactly as it times the real program.
//
//     bench_quick_floor            one Text
//     bench_quick_floor controls   the same with QtQuick.Controls imported
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  const bool controls = argc > 1 && std::strcmp(argv[1], "controls") == 0;
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);
  QQmlEngine engine;
  QQmlComponent component(&engine);
  component.setData(controls
                        ? "import QtQuick\nimport QtQuick.Controls\n"
                          "Window { width: 393; height: 852; color: \"white\"\n"
                          "  Button { anchors.centerIn: parent; text: \"极速互联，一切尽在掌握\";"
                          " font.family: \"Noto Sans CJK SC\" } }"
                        : "import QtQuick\n"
                          "Window { width: 393; height: 852; color: \"white\"\n"
                          "  Text { anchors.centerIn: parent; text: \"极速互联，一切尽在掌握\";"
                          " font.family: \"Noto Sans CJK SC\" } }",
                    QUrl());
  QObject* root = component.create();
  auto* window = qobject_cast<QQuickWindow*>(root);
  if (window == nullptr) {
    std::fprintf(stderr, "bench_quick_floor: %s\n", qPrintable(component.errorString()));
    return 1;
  }
  QObject::connect(window, &QQuickWindow::frameSwapped, &app, [&app] {
    std::printf("frame\n");
    std::fflush(stdout);
    app.quit();
  });
  window->show();
  const int rc = QGuiApplication::exec();
  delete root;
  return rc;
}
