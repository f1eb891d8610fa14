/*
 * Runs tasks on detached threads that are started on demand and reused: a task goes to an idle
 * thread when one is free, otherwise a new thread starts. The pool and its threads share State
 * through a shared_ptr, so detached threads stay valid after the pool is destroyed. Each thread
 * exits after waiting linger with no work, or once stopping is set and the queue is empty.
 */
#include "worker_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace tavrix::host {

struct WorkerPool::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  int idle = 0;
  int started = 0;
  bool stopping = false;
};

namespace {

void Work(const std::shared_ptr<WorkerPool::State>& state, std::chrono::milliseconds linger) {
  std::unique_lock lock(state->mutex);
  for (;;) {
    // Queued tasks run before stopping is checked, so tasks queued before destruction still run.
    if (!state->tasks.empty()) {
      std::function<void()> task = std::move(state->tasks.front());
      state->tasks.pop_front();
      lock.unlock();
      task();
      lock.lock();
      continue;
    }
    if (state->stopping) return;
    ++state->idle;
    const bool woken = state->wake.wait_for(
        lock, linger, [&state] { return !state->tasks.empty() || state->stopping; });
    --state->idle;
    if (!woken) return;
  }
}

}  // namespace

WorkerPool::WorkerPool(std::chrono::milliseconds linger)
    : state_(std::make_shared<State>()), linger_(linger) {}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
}

bool WorkerPool::Run(std::function<void()> task) {
  std::lock_guard lock(state_->mutex);
  state_->tasks.push_back(std::move(task));
  // Each idle thread takes one waiting task.
  if (state_->idle >= static_cast<int>(state_->tasks.size())) {
    state_->wake.notify_one();
    return true;
  }
  try {
    std::thread([state = state_, linger = linger_] { Work(state, linger); }).detach();
  } catch (const std::system_error&) {
    state_->tasks.pop_back();
    return false;
  }
  ++state_->started;
  return true;
}

int WorkerPool::ThreadsStarted() const {
  std::lock_guard lock(state_->mutex);
  return state_->started;
}

int WorkerPool::IdleThreads() const {
  std::lock_guard lock(state_->mutex);
  return state_->idle;
}

WorkerPool& ServiceWorkers() {
  static WorkerPool pool;
  return pool;
}

}  // namespace tavrix::host
