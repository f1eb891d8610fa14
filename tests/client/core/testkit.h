// Test helpers for the client: run a coroutine to its end on the Qt event
// loop and drive the vendor API simulator that runs as a child process
// (waiting, the environment and child processes come from tests/support).
#pragma once

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <exception>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

#include "child_process.h"
#include "pump_until.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "wait_until.h"

namespace testkit {

namespace detail {
template <typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T>* out, std::exception_ptr* err,
                      bool* done, QEventLoop* loop) {
  try {
    out->emplace(co_await task);
  } catch (...) {
    *err = std::current_exception();
  }
  *done = true;
  loop->quit();
}
QCoro::Task<> captureVoid(QCoro::Task<> task, std::exception_ptr* err, bool* done,
                          QEventLoop* loop);
void runLoop(QEventLoop& loop, const bool& done, int timeoutMs);
}  // namespace detail

// Runs `task` to its end (failures are rethrown here).
template <typename T>
T run(QCoro::Task<T> task, int timeoutMs = 15000) {
  QEventLoop loop;
  std::optional<T> out;
  std::exception_ptr err;
  bool done = false;
  detail::capture<T>(std::move(task), &out, &err, &done, &loop);
  detail::runLoop(loop, done, timeoutMs);
  if (err) std::rethrow_exception(err);
  return std::move(*out);
}

void run(QCoro::Task<> task, int timeoutMs = 15000);

// The simulator of this test process, started on first use. Starting it
// points TAVRIX_API_BASE_URL, TAVRIX_LOG_BASE_URL, TAVRIX_WEB_BASE_URL,
// TAVRIX_ASSET_HOST and the telemetry reporter at it.
class Sim {
 public:
  static Sim& get();
  static void shutdown();

  QString baseUrl() const;
  int port() const { return port_; }

  void reset();  // fresh state, no faults, empty logs
  void addFault(const nlohmann::json& fault);
  void clearFaults();
  void clearLogs();
  nlohmann::json requests();   // requests seen, oldest first
  nlohmann::json telemetry();  // telemetry batches received
  nlohmann::json post(const std::string& path, const std::string& body = "{}");

 private:
  Sim();
  ~Sim();
  tavrix::test::TempDir dir_;
  std::unique_ptr<tavrix::test::ChildProcess> process_;
  int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
int closedPort();

QString readTextFile(const QString& path);
void writeTextFile(const QString& path, const QByteArray& bytes);

}  // namespace testkit
