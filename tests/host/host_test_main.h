// The environment of the host's test programs, set by the shared Qt test
// main (tavrix_qt_test_main HOST_ENV): the offscreen Qt platform and the
// paths of the programs they run (compiled in by CMake).
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>

namespace tavrix::host::test {

inline void SetTestEnvironment() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
#ifdef TAVRIX_SERVICE_BINARY_PATH
  ::setenv("TAVRIX_SERVICE_BINARY", TAVRIX_SERVICE_BINARY_PATH, 0);
#endif
#ifdef TAVRIX_HOST_CALL_BINARY_PATH
  ::setenv("TAVRIX_HOST_CALL_BINARY", TAVRIX_HOST_CALL_BINARY_PATH, 0);
#endif
#ifdef TAVRIX_DESKTOP_BINARY_PATH
  ::setenv("TAVRIX_DESKTOP_BINARY", TAVRIX_DESKTOP_BINARY_PATH, 0);
#endif
#ifdef TAVRIX_TEST_APP_PATH
  ::setenv("TAVRIX_TEST_APP", TAVRIX_TEST_APP_PATH, 0);
#endif
}

}  // namespace tavrix::host::test
