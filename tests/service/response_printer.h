// Readable test output for service responses.
#pragma once

#include <ostream>

#include "tavrix/protocol.h"

namespace tavrix::protocol {

inline void PrintTo(const ServiceResponse& r, std::ostream* os) {
  *os << "{ok=" << (r.ok ? "true" : "false") << " status=" << r.status << " message=\"" << r.message
      << "\"}";
}

}  // namespace tavrix::protocol
