// Processes Qt events until a condition holds or the time is up.
#pragma once

#include <functional>

namespace tavrix::test {

// Returns the condition's last value.
bool PumpUntil(const std::function<bool()>& predicate, int timeoutMs = 5000);
// Processes events for `ms` milliseconds.
void PumpFor(int ms);

}  // namespace tavrix::test
