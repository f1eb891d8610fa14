// Threads for the blocking exchanges with the service, off the host's main
// thread. A thread that finished its task waits a while for the next one, so
// a steady status poll reuses one thread instead of starting one per call;
// calls that overlap each get a thread and never queue behind one another.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace tavrix::host {

class WorkerPool {
 public:
  // An idle thread ends after `linger` without work.
  explicit WorkerPool(std::chrono::milliseconds linger = std::chrono::seconds(30));
  // Idle threads end; running tasks finish on their threads.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `task` on an idle thread, or on a new one when every thread is
  // busy. False when no thread could be started (the task does not run).
  bool Run(std::function<void()> task);

  // How many threads were started so far, and how many wait for work.
  int ThreadsStarted() const;
  int IdleThreads() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::chrono::milliseconds linger_;
};

// The host's one pool.
WorkerPool& ServiceWorkers();

}  // namespace tavrix::host
