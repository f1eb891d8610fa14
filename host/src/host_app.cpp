#include "host_app.h"

#include <QApplication>
#include <QQuickView>
#include <QTimer>
#include <cstdio>

#include "engine/startup_preload.h"
#include "main_window.h"
#include "other_client.h"
#include "platform/folders.h"
#include "single_instance.h"

namespace tavrix::host {

int RunHost(int argc, char** argv, HostOptions options) {
  SingleInstanceLock lock(options.lockPath.empty() ? SingleInstanceLock::DefaultPath()
                                                   : options.lockPath);
  if (lock.state() == SingleInstanceLock::State::kFailed) return 1;
  if (lock.state() == SingleInstanceLock::State::kHeldElsewhere) return 0;

  // The window is small and, once shown, most of its frames change a strip
  // of it: X11 shared-memory images cost a round trip to the server for
  // every frame, plain images sent on the connection less (about a quarter
  // of the home screen's CPU while its notice moves). A user's own setting
  // wins. Set before any other thread runs.
  if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");

  engine::EngineProject project =
      options.project ? *options.project : engine::EngineProject::NextToExecutable();
  engine::StartupPreload preload(project.appLibraryPath());

  QApplication app(argc, argv);
  QApplication::setOrganizationName(QString::fromUtf8(platform::kCompanyName));
  QApplication::setApplicationName(QString::fromUtf8(platform::kProductName));
  QApplication::setQuitOnLastWindowClosed(true);

  MessagePresenter present = options.presenter ? options.presenter : DefaultMessagePresenter();
  std::function<bool()> otherClient = options.otherClientCheck
                                          ? options.otherClientCheck
                                          : std::function<bool()>(IsOtherClientRunning);
  const QString caption = QString::fromUtf8(kCaption);

  if (otherClient()) {
    present(nullptr, caption, QString::fromUtf8(kOtherClientAtStartText));
    return 0;
  }

  project.entryArguments.clear();
  const QStringList arguments = QCoreApplication::arguments();
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    project.entryArguments.push_back(arguments[i].toStdString());
  }
  project.companyName = QString::fromUtf8(platform::kCompanyName);
  project.productName = QString::fromUtf8(platform::kProductName);

  preload.Wait();
  MainWindow window(project);
  if (Status created =
          window.Create(caption, QPoint(kWindowX, kWindowY), QSize(kWindowWidth, kWindowHeight));
      !created.ok()) {
    std::fprintf(stderr, "tavrix_desktop: %s\n", created.error().c_str());
    return 1;
  }

  QTimer watch;
  watch.setInterval(static_cast<int>(options.watchPeriod.count()));
  QObject::connect(&watch, &QTimer::timeout, &app, [&] {
    if (!otherClient()) return;
    watch.stop();
    present(window.window(), caption, QString::fromUtf8(kOtherClientWhileRunningText));
    window.Close();
    QCoreApplication::quit();
  });
  watch.start();

  const int rc = QApplication::exec();
  watch.stop();
  (void)rc;
  return 0;
}

}  // namespace tavrix::host
