// Test main of the screens' tests: a GUI application drawn by Qt Quick's
// software renderer, off screen, with the app's assets from the build.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include "screens/components/assets.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);
  tavrix::client::Assets::setDirectory(QStringLiteral(TAVRIX_APP_ASSETS_DIR));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
