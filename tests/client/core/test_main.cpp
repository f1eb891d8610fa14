// Test main of the client's test programs: a Qt application, a private home
// for every XDG folder, and the simulator shut down at the end.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "testkit.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  for (const char* var : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    const QString dir = home.path() + QLatin1Char('/') + QString::fromLatin1(var).toLower();
    QDir().mkpath(dir);
    qputenv(var, QFile::encodeName(dir));
  }
  // Until a test starts the simulator, uploads go to a port nobody serves.
  qputenv("TAVRIX_LOG_BASE_URL",
          QByteArray("http://127.0.0.1:") + QByteArray::number(testkit::closedPort()));
  qputenv("TAVRIX_API_BASE_URL",
          QByteArray("http://127.0.0.1:") + QByteArray::number(testkit::closedPort()));
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  const int rc = RUN_ALL_TESTS();
  testkit::Sim::shutdown();
  return rc;
}
