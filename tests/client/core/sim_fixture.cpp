#include "testkit.h"

#include "core/app_logger.h"

#include <QFile>
#include <QFileInfo>

#include <httplib.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testkit {
namespace detail {

QCoro::Task<> captureVoid(QCoro::Task<> task, std::exception_ptr* err, bool* done, QEventLoop* loop) {
  try {
    co_await task;
  } catch (...) {
    *err = std::current_exception();
  }
  *done = true;
  loop->quit();
}

void runLoop(QEventLoop& loop, const bool& done, int timeoutMs) {
  if (done) return;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  timer.start(timeoutMs);
  loop.exec();
  if (!done) throw std::runtime_error("coroutine did not finish in time");
}

}  // namespace detail

void run(QCoro::Task<> task, int timeoutMs) {
  QEventLoop loop;
  std::exception_ptr err;
  bool done = false;
  detail::captureVoid(std::move(task), &err, &done, &loop);
  detail::runLoop(loop, done, timeoutMs);
  if (err) std::rethrow_exception(err);
}

bool pumpUntil(const std::function<bool()>& pred, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > timeoutMs) return pred();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

void pumpFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

int closedPort() {
  // Bind an ephemeral port and let it go again: nothing listens there.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

QString readTextFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

void writeTextFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("cannot write test file");
  f.write(bytes);
}

// ---- Sim ----

namespace {
Sim* g_sim = nullptr;
}

Sim& Sim::get() {
  if (!g_sim) g_sim = new Sim();
  return *g_sim;
}

void Sim::shutdown() {
  delete g_sim;
  g_sim = nullptr;
}

Sim::Sim() {
  int out[2];
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const char* argv[] = {TAVRIX_SIMULATOR_PATH, "--port", "0", "--quiet", nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, TAVRIX_SIMULATOR_PATH, &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) throw std::runtime_error("cannot start the simulator");
  pid_ = pid;
  std::string line;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw std::runtime_error("the simulator did not report its port");
  const QByteArray url = baseUrl().toUtf8();
  qputenv("TAVRIX_API_BASE_URL", url);
  qputenv("TAVRIX_LOG_BASE_URL", url);
  qputenv("TAVRIX_WEB_BASE_URL", url);        // agreement, privacy and the other pages
  qputenv("TAVRIX_ASSET_HOST", "127.0.0.1");  // node logos come from the simulator itself
  if (auto* reporter = tavrix::client::TelemetryReporter::instance()) {
    reporter->configure(QUrl(baseUrl() + QStringLiteral("/logstores/flutter4plat/track")), std::chrono::seconds(5));
  }
}

Sim::~Sim() {
  if (pid_ > 0) {
    ::kill(static_cast<pid_t>(pid_), SIGTERM);
    int status = 0;
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG) != 0) return;
      ::usleep(20000);
    }
    ::kill(static_cast<pid_t>(pid_), SIGKILL);
    ::waitpid(static_cast<pid_t>(pid_), &status, 0);
  }
}

QString Sim::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

nlohmann::json Sim::post(const std::string& path, const std::string& body) {
  httplib::Client client("127.0.0.1", port_);
  auto res = client.Post(path.c_str(), body, "application/json");
  if (!res || res->status != 200) throw std::runtime_error("simulator control call failed: " + path);
  return nlohmann::json::parse(res->body);
}

void Sim::reset() { post("/_sim/reset"); }
void Sim::addFault(const nlohmann::json& fault) { post("/_sim/faults", fault.dump()); }
void Sim::clearLogs() { post("/_sim/clear"); }

void Sim::clearFaults() {
  httplib::Client client("127.0.0.1", port_);
  client.Delete("/_sim/faults");
}

nlohmann::json Sim::requests() {
  httplib::Client client("127.0.0.1", port_);
  auto res = client.Get("/_sim/requests");
  if (!res) throw std::runtime_error("simulator unreachable");
  return nlohmann::json::parse(res->body);
}

nlohmann::json Sim::telemetry() {
  httplib::Client client("127.0.0.1", port_);
  auto res = client.Get("/_sim/telemetry");
  if (!res) throw std::runtime_error("simulator unreachable");
  return nlohmann::json::parse(res->body);
}

}  // namespace testkit
