// Small helpers for the client's coroutines: a time limit around an awaited
// task, and starting a task nobody awaits without losing its failure.
#pragma once

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>
#include <QObject>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tavrix::client {

// Emits done() once when a task watched by withTimeout() has ended.
class Completion : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void done();
};

namespace detail {

template <typename T>
struct TimedState {
  std::optional<T> value;
  std::exception_ptr error;
  bool finished = false;
  Completion completion;
};

struct TimedVoidState {
  std::exception_ptr error;
  bool finished = false;
  Completion completion;
};

template <typename T>
QCoro::Task<> runInto(QCoro::Task<T> task, std::shared_ptr<TimedState<T>> state) {
  try {
    state->value.emplace(co_await task);
  } catch (...) {
    state->error = std::current_exception();
  }
  state->finished = true;
  Q_EMIT state->completion.done();
}

QCoro::Task<> runIntoVoid(QCoro::Task<> task, std::shared_ptr<TimedVoidState> state);

}  // namespace detail

// Awaits `task` for at most `limit`. Gives nothing when the limit passed first
// (the task keeps running and its result is dropped); a failure of the task
// within the limit is thrown.
template <typename T>
QCoro::Task<std::optional<T>> withTimeout(QCoro::Task<T> task, std::chrono::milliseconds limit) {
  auto state = std::make_shared<detail::TimedState<T>>();
  detail::runInto<T>(std::move(task), state);
  if (!state->finished) {
    const auto fired = co_await qCoro(&state->completion, &Completion::done, limit);
    if (!fired && !state->finished) co_return std::nullopt;
  }
  if (state->error) std::rethrow_exception(state->error);
  co_return std::move(state->value);
}

// The same for a task without a result: true when it ended within the limit.
QCoro::Task<bool> withTimeout(QCoro::Task<> task, std::chrono::milliseconds limit);

// Runs a task that nobody awaits. A failure escaping it goes to the top-level
// error handler (reportUncaughtError) instead of vanishing.
void spawnDetached(QCoro::Task<> task);

// Runs an event handler; an exception escaping it goes to the top-level error
// handler and the application keeps running.
void runGuarded(const std::function<void()>& handler);

}  // namespace tavrix::client
