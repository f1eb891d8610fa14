// LogWatch on Windows: the plain tick. Each look reads only what the engine
// appended (LogScanner), so the poll interval bounds how late a marker is seen.
#include <thread>

#include "log_watch.h"

namespace tavrix::service {

LogWatch::LogWatch(const std::string&, pid_t) {}

bool LogWatch::DrainEvents() { return false; }

bool LogWatch::Wait(std::chrono::milliseconds timeout) {
  std::this_thread::sleep_for(timeout);
  return false;
}

}  // namespace tavrix::service
