// The login manager's sleep signals on a bus of the test's own: a private
// dbus-daemon (with a configuration the object writes) stands in for the
// system bus, DBUS_SYSTEM_BUS_ADDRESS points at it while the object lives,
// and the object owns org.freedesktop.login1 there and emits
// org.freedesktop.login1.Manager's PrepareForSleep. It also hands out the
// manager's "delay" locks (Inhibit) and tells how many are still held. Make
// it before anything in the process opens the system bus: Qt keeps the first
// one it opens.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace tavrix::test {

// The manager object on the bus: Inhibit gives the write end of a pipe; a
// lock is held while any copy of it is open, which the read end shows.
class LoginManagerObject : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

 public:
  ~LoginManagerObject() override;
  int held();

 public Q_SLOTS:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                  const QString& mode);

 private:
  std::vector<int> locks_;
};

class FakeLoginManager {
 public:
  // Why the machine cannot run one ("" when it can).
  static std::string SkipReason();

  // Throws std::runtime_error when the bus does not come up.
  FakeLoginManager();
  ~FakeLoginManager();
  FakeLoginManager(const FakeLoginManager&) = delete;
  FakeLoginManager& operator=(const FakeLoginManager&) = delete;

  void PrepareForSleep(bool start);
  // The same signal from a connection that does not own the login manager's
  // name; returns once it has reached this process (processing events
  // delivers it to whoever listens).
  void PrepareForSleepAsImpostor(bool start);
  // Delay locks handed out and not released yet.
  int HeldDelays() const;

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> daemon_;
  ScopedEnv env_;
  QString address_;
  std::unique_ptr<LoginManagerObject> manager_;
};

}  // namespace tavrix::test
