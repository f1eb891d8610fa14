// Waiting with Qt's event loop running. What must happen is waited for with
// PumpUntil (it returns as soon as it holds); what must not happen is
// watched for a named window with StaysFalseFor. A test never sleeps a
// fixed time and then asserts that something happened.
#pragma once

#include <functional>

namespace tavrix::test {

// Processes events until `predicate` holds or the time is up; returns the
// condition's last value.
bool PumpUntil(const std::function<bool()>& predicate, int timeoutMs = 5000);
// A quiet window: processes events for `ms` milliseconds and returns false as
// soon as `happened` holds (checked after each round of events), true when
// it stayed false throughout.
bool StaysFalseFor(int ms, const std::function<bool()>& happened);
// Processes events for `ms` milliseconds (settling before a picture; not for
// asserting anything).
void PumpFor(int ms);

}  // namespace tavrix::test
