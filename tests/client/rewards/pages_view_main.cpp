// Test main of the page pictures: a GUI application drawn by Qt Quick's
// software renderer off screen, private XDG folders, the app's assets from
// the build, and the simulator stopped at the end.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTemporaryDir>

#include "screens/components/assets.h"
#include "testkit.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  for (const char* var : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    const QString dir = home.path() + QLatin1Char('/') + QString::fromLatin1(var).toLower();
    QDir().mkpath(dir);
    qputenv(var, QFile::encodeName(dir));
  }
  qputenv("TAVRIX_LOG_BASE_URL",
          QByteArray("http://127.0.0.1:") + QByteArray::number(testkit::closedPort()));
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  QGuiApplication app(argc, argv);
  tavrix::client::Assets::setDirectory(QStringLiteral(TAVRIX_APP_ASSETS_DIR));
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  testkit::Sim::shutdown();
  return rc;
}
