// The log service's web-tracking endpoint: batches are kept for tests.
#include "routes.h"

namespace tavrix::sim {
namespace {

// Each batch is stored whole with the client's upload headers until State::reset clears the list.
Reply track(State& s, const Request& req) {
  // With exceptions turned off, a body that is not JSON gives a discarded value instead of
  // throwing, and is then stored as the raw string under "body".
  const json body = json::parse(req.body, nullptr, false);
  // The declared x-log-bodyrawsize is kept beside the actual byte count so that the two can be
  // compared.
  s.telemetry.push_back({{"content_type", req.header("content-type")},
                         {"apiversion", req.header("x-log-apiversion")},
                         {"bodyrawsize", req.header("x-log-bodyrawsize")},
                         {"actual_size", req.body.size()},
                         {"raw", req.body},
                         {"body", body.is_discarded() ? json(req.body) : body}});
  return Reply::text("");
}

}  // namespace

std::vector<PageRoute> telemetryRoutes() {
  return {{"POST", "/logstores/flutter4plat/track", track}};
}

}  // namespace tavrix::sim
