/*
 * Holds the non-template halves of the coroutine helpers: the time limit for a task without a
 * result, and the starting of unawaited tasks with their failures reported.
 */
#include "core/async.h"

#include "core/app_logger.h"
#include "core/uncaught_errors.h"

namespace tavrix::client {
namespace detail {

QCoro::Task<> runIntoVoid(QCoro::Task<> task, std::shared_ptr<TimedVoidState> state) {
  try {
    co_await task;
  } catch (...) {
    state->error = std::current_exception();
  }
  // Set before the signal so a waiter that misses done() can still see completion.
  state->finished = true;
  Q_EMIT state->completion.done();
}

}  // namespace detail

QCoro::Task<bool> withTimeout(QCoro::Task<> task, std::chrono::milliseconds limit) {
  auto state = std::make_shared<detail::TimedVoidState>();
  // Not awaited: the task runs until its first suspension, so it may already be finished by the
  // check below. The shared state outlives this coroutine if the limit passes first.
  detail::runIntoVoid(std::move(task), state);
  if (!state->finished) {
    const auto fired = co_await qCoro(&state->completion, &Completion::done, limit);
    // Returns false only when the signal did not arrive and the task is still running.
    if (!fired && !state->finished) co_return false;
  }
  if (state->error) std::rethrow_exception(state->error);
  co_return true;
}

namespace {
QCoro::Task<> guarded(QCoro::Task<> task) {
  try {
    co_await task;
  } catch (...) {
    reportUncaughtError(std::current_exception());
  }
}
}  // namespace

// guarded's task is not awaited, so its failure can only leave through reportUncaughtError.
void spawnDetached(QCoro::Task<> task) { guarded(std::move(task)); }

void runGuarded(const std::function<void()>& handler) {
  try {
    if (handler) handler();
  } catch (...) {
    reportUncaughtError(std::current_exception());
  }
}

}  // namespace tavrix::client
