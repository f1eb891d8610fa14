// The one main() of the Qt test programs. CMake's tavrix_qt_test_main()
// (tests/CMakeLists.txt) compiles it into a program with its options:
//   TAVRIX_TEST_APP_GUI / TAVRIX_TEST_APP_WIDGETS  a QGuiApplication or a
//       QApplication (default: QCoreApplication), always off screen;
//   TAVRIX_TEST_SOFTWARE_RENDERER  Qt Quick drawn by its software renderer;
//   TAVRIX_TEST_PRIVATE_XDG  every XDG folder in a temporary home of its own;
//   TAVRIX_TEST_SIMULATOR  the client's endpoints on a port nobody serves
//       until a test starts the simulator, which is stopped at the end;
//   TAVRIX_APP_ASSETS_DIR  the app's assets as the build lays them out;
//   TAVRIX_TEST_HOST_ENV  the paths of the host's programs (host_test_main.h).
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#if defined(TAVRIX_TEST_APP_WIDGETS)
#include <QApplication>
using TestApplication = QApplication;
#elif defined(TAVRIX_TEST_APP_GUI)
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#else
#include <QCoreApplication>
using TestApplication = QCoreApplication;
#endif

#ifdef TAVRIX_TEST_SOFTWARE_RENDERER
#include <QQuickWindow>
#include <QSGRendererInterface>
#endif
#ifdef TAVRIX_TEST_SIMULATOR
#include "testkit.h"
#endif
#ifdef TAVRIX_APP_ASSETS_DIR
#include "screens/components/assets.h"
#endif
#ifdef TAVRIX_TEST_HOST_ENV
#include "host_test_main.h"
#endif

namespace {

// Points every XDG folder into `home`, which lives as long as the program.
[[maybe_unused]] void usePrivateXdg(const QTemporaryDir& home) {
  for (const char* var : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    const QString dir = home.path() + QLatin1Char('/') + QString::fromLatin1(var).toLower();
    QDir().mkpath(dir);
    qputenv(var, QFile::encodeName(dir));
  }
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
#ifdef TAVRIX_TEST_HOST_ENV
  tavrix::host::test::SetTestEnvironment();
#endif
#ifdef TAVRIX_TEST_PRIVATE_XDG
  QTemporaryDir home;
  usePrivateXdg(home);
#endif
#ifdef TAVRIX_TEST_SIMULATOR
  // Until a test starts the simulator, uploads and calls go to a port
  // nobody serves.
  const QByteArray closed =
      QByteArray("http://127.0.0.1:") + QByteArray::number(testkit::closedPort());
  qputenv("TAVRIX_LOG_BASE_URL", closed);
  qputenv("TAVRIX_API_BASE_URL", closed);
#endif
#ifdef TAVRIX_TEST_SOFTWARE_RENDERER
  QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
#endif
  TestApplication app(argc, argv);
#ifdef TAVRIX_APP_ASSETS_DIR
  tavrix::client::Assets::setDirectory(QStringLiteral(TAVRIX_APP_ASSETS_DIR));
#endif
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
#ifdef TAVRIX_TEST_SIMULATOR
  testkit::Sim::shutdown();
#endif
  return rc;
}
