// Polls a condition until it holds or the time is up (no event loop; see
// pump_until.h for code that needs Qt's events processed meanwhile).
#pragma once

#include <chrono>
#include <thread>

namespace tavrix::test {

template <typename Predicate>
bool WaitUntil(Predicate predicate, int timeoutMs = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (predicate()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return predicate();
}

}  // namespace tavrix::test
