// Helpers of the host tests, from the shared test support.
#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "child_process.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace tavrix::host::test {

inline std::string RequiredEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') throw std::runtime_error(std::string(name) + " is not set");
  return v;
}

using Child = tavrix::test::ChildProcess;
using tavrix::test::CopyExecutable;
using tavrix::test::ScopedEnv;

}  // namespace tavrix::host::test
