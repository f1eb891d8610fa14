/*
 * Runs a private dbus-daemon from a configuration written into a temporary folder and waits for
 * its socket. It points DBUS_SYSTEM_BUS_ADDRESS at that socket, owns org.freedesktop.login1
 * through the named connection kOwner, and exports a LoginManagerObject there. Inhibit hands out
 * the write ends of pipes, and held() counts the read ends whose writers are still open. Sleep
 * signals go out on the owner or the impostor connection.
 */
#include "fake_login_manager.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStandardPaths>
#include <stdexcept>
#include <vector>

#include "wait_until.h"

namespace tavrix::test {
namespace {

// Qt keeps connections by these names, so connectToBus with the same name returns the existing
// connection.
const QString kOwner = QStringLiteral("tavrix-test-login1");
const QString kImpostor = QStringLiteral("tavrix-test-impostor");

// Anyone may own any name and send anything: the test's bus alone.
constexpr char kConfig[] = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";

// Empty when dbus-daemon is not on PATH.
QString daemonPath() { return QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")); }

QDBusMessage sleepSignal(bool start) {
  QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                   QStringLiteral("org.freedesktop.login1.Manager"),
                                                   QStringLiteral("PrepareForSleep"));
  // True announces going to sleep; false announces waking up.
  signal << start;
  return signal;
}

}  // namespace

LoginManagerObject::~LoginManagerObject() {
  for (int fd : locks_) ::close(fd);
}

int LoginManagerObject::held() {
  // Nothing is ever written to the pipe, so the read end turns ready only once every copy of the
  // write end is closed. Any nonzero poll result closes that fd and drops it.
  std::erase_if(locks_, [](int fd) {
    pollfd check{fd, POLLIN, 0};
    if (::poll(&check, 1, 0) == 0) return false;
    ::close(fd);
    return true;
  });
  return static_cast<int>(locks_.size());
}

QDBusUnixFileDescriptor LoginManagerObject::Inhibit(const QString&, const QString&, const QString&,
                                                    const QString&) {
  int ends[2];
  // O_CLOEXEC keeps child programs from inheriting the pipe ends and holding a lock. A failed pipe
  // returns an invalid descriptor.
  if (::pipe2(ends, O_CLOEXEC) != 0) return {};
  locks_.push_back(ends[0]);
  QDBusUnixFileDescriptor lock(ends[1]);  // a copy of its own
  ::close(ends[1]);
  return lock;
}

std::string FakeLoginManager::SkipReason() {
  return daemonPath().isEmpty() ? "dbus-daemon is not installed" : "";
}

FakeLoginManager::FakeLoginManager() {
  const std::string socket = dir_ / "bus";
  std::string config = kConfig;
  // 8 is the length of "@SOCKET@".
  config.replace(config.find("@SOCKET@"), 8, socket);
  WriteFile(dir_ / "bus.conf", config);
  // --nofork keeps the daemon as the tracked child, so ChildProcess kills it. Both output streams
  // go to daemon.log.
  daemon_ = std::make_unique<ChildProcess>(
      daemonPath().toStdString(),
      std::vector<std::string>{"--config-file=" + (dir_ / "bus.conf"), "--nofork", "--nopidfile"},
      std::map<std::string, std::string>{}, dir_ / "daemon.log");
  if (!WaitUntil([&] { return FileExists(socket); }))
    throw std::runtime_error("dbus-daemon did not start: " + ReadFile(dir_ / "daemon.log"));
  address_ = QString::fromStdString("unix:path=" + socket);
  // env_ restores the variable when the object ends.
  env_.Set("DBUS_SYSTEM_BUS_ADDRESS", address_.toStdString());
  QDBusConnection owner = QDBusConnection::connectToBus(address_, kOwner);
  if (!owner.isConnected() || !owner.registerService(QStringLiteral("org.freedesktop.login1"))) {
    throw std::runtime_error("cannot own org.freedesktop.login1 on the test bus: " +
                             owner.lastError().message().toStdString());
  }
  // With ExportAllSlots, Inhibit becomes a method of the interface at that path.
  manager_ = std::make_unique<LoginManagerObject>();
  owner.registerObject(QStringLiteral("/org/freedesktop/login1"), manager_.get(),
                       QDBusConnection::ExportAllSlots);
}

int FakeLoginManager::HeldDelays() const { return manager_->held(); }

// After this body, the members go in reverse order: the manager object, the environment variable,
// then the daemon (killed) and the folder.
FakeLoginManager::~FakeLoginManager() {
  QDBusConnection::disconnectFromBus(kOwner);
  QDBusConnection::disconnectFromBus(kImpostor);
}

void FakeLoginManager::PrepareForSleep(bool start) {
  // Reusing kOwner sends the signal from the connection that owns the login manager's name.
  QDBusConnection::connectToBus(address_, kOwner).send(sleepSignal(start));
}

void FakeLoginManager::PrepareForSleepAsImpostor(bool start) {
  QDBusConnection impostor = QDBusConnection::connectToBus(address_, kImpostor);
  impostor.send(sleepSignal(start));
  // The bus answers in order: once the impostor's call returns, the signal
  // was routed; once ours on the system bus returns, it has reached this
  // process and waits among the events.
  (void)impostor.interface()->registeredServiceNames();
  (void)QDBusConnection::systemBus().interface()->registeredServiceNames();
}

}  // namespace tavrix::test
