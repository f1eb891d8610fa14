/*
 * Runs QCoro coroutines to their end by spinning a nested QEventLoop, and keeps one lazily started
 * simulator child process for the whole test program. run() starts a wrapper coroutine that
 * records the outcome and quits the loop, then runLoop waits up to the timeout, and any error is
 * rethrown on the caller's stack. Sim::get starts the process on first use, reads its port from
 * the first line of its output and points the client's environment variables at it. Each control
 * method opens a fresh HTTP client to the simulator's /_sim endpoints, and shutdown() deletes the
 * instance so its destructor stops the child.
 */
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include "testkit.h"

namespace testkit {
namespace detail {

// The exception is stored rather than left to escape the coroutine, so run() can rethrow it after
// the loop has returned.
QCoro::Task<> captureVoid(QCoro::Task<> task, std::exception_ptr* err, bool* done,
                          QEventLoop* loop) {
  try {
    co_await task;
  } catch (...) {
    *err = std::current_exception();
  }
  *done = true;
  loop->quit();
}

void runLoop(QEventLoop& loop, const bool& done, int timeoutMs) {
  // A task that finished synchronously already called quit() before exec, which does not stop a
  // later exec, so the loop would wait out the whole timeout.
  if (done) return;
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  timer.start(timeoutMs);
  loop.exec();
  // Either the timer or the coroutine ended the loop; only done tells which of the two it was.
  if (!done) throw std::runtime_error("coroutine did not finish in time");
}

}  // namespace detail

void run(QCoro::Task<> task, int timeoutMs) {
  QEventLoop loop;
  std::exception_ptr err;
  bool done = false;
  // The wrapper reports through pointers to these three locals; the task it returns is not kept.
  detail::captureVoid(std::move(task), &err, &done, &loop);
  detail::runLoop(loop, done, timeoutMs);
  if (err) std::rethrow_exception(err);
}

int closedPort() {
  // Bind an ephemeral port and let it go again: nothing listens there.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zero-initialized port asks the kernel for a free ephemeral port, and getsockname then
  // reports which one was given.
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
  // A missing or unreadable file gives an empty string instead of an error, unlike writeTextFile,
  // which throws.
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

void writeTextFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
    throw std::runtime_error("cannot write test file");
  f.write(bytes);
}

// ---- Sim ----

namespace {
Sim* g_sim = nullptr;
}

// Only the first call creates the simulator; every later call returns the same instance until
// shutdown().
Sim& Sim::get() {
  if (!g_sim) g_sim = new Sim();
  return *g_sim;
}

void Sim::shutdown() {
  delete g_sim;
  g_sim = nullptr;
}

Sim::Sim() {
  // Output goes to files in the instance's temporary directory so the port line can be polled from
  // disk.
  const std::string out = dir_ / "simulator.out";
  process_ = std::make_unique<tavrix::test::ChildProcess>(
      TAVRIX_SIMULATOR_PATH, std::vector<std::string>{"--port", "0", "--quiet"},
      tavrix::test::ChildOptions{{}, {}, out, dir_ / "simulator.err"});
  // The first line of its output is the port it listens on.
  if (!tavrix::test::WaitUntil(
          [&out] { return tavrix::test::ReadFile(out).find('\n') != std::string::npos; })) {
    throw std::runtime_error("the simulator did not report its port");
  }
  // atoi stops at the newline, so only the first line is parsed; a non-numeric line gives 0 and is
  // rejected below.
  port_ = std::atoi(tavrix::test::ReadFile(out).c_str());
  if (port_ <= 0) throw std::runtime_error("the simulator did not report its port");
  // The variables are set once the port is known, so client objects created afterwards reach this
  // simulator.
  const QByteArray url = baseUrl().toUtf8();
  qputenv("TAVRIX_API_BASE_URL", url);
  qputenv("TAVRIX_LOG_BASE_URL", url);
  qputenv("TAVRIX_WEB_BASE_URL", url);        // agreement, privacy and the other pages
  qputenv("TAVRIX_ASSET_HOST", "127.0.0.1");  // node logos come from the simulator itself
}

Sim::~Sim() {
  // A clean stop first, so the simulator leaves nothing half-written.
  ::kill(process_->pid(), SIGTERM);
  // If the child has not exited within two seconds after SIGTERM, it is killed.
  if (!process_->Wait(std::chrono::seconds(2))) process_->Kill();
}

QString Sim::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

nlohmann::json Sim::post(const std::string& path, const std::string& body) {
  httplib::Client client("127.0.0.1", port_);
  auto res = client.Post(path.c_str(), body, "application/json");
  // A transport failure or any status other than 200 throws, naming the control path.
  if (!res || res->status != 200)
    throw std::runtime_error("simulator control call failed: " + path);
  return nlohmann::json::parse(res->body);
}

void Sim::reset() { post("/_sim/reset"); }
void Sim::addFault(const nlohmann::json& fault) { post("/_sim/faults", fault.dump()); }
void Sim::clearLogs() { post("/_sim/clear"); }

// Unlike post, the result of this delete is never checked.
void Sim::clearFaults() {
  httplib::Client client("127.0.0.1", port_);
  client.Delete("/_sim/faults");
}

nlohmann::json Sim::requests() {
  httplib::Client client("127.0.0.1", port_);
  auto res = client.Get("/_sim/requests");
  // Only an unreachable simulator throws; the body is parsed as JSON whatever the status code.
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
