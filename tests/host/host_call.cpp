// Sends one request through the host's service client, as the host program
// would from its own folder, and prints the outcome on one line.
#include <cstdio>
#include <string>

#include "pipe_client.h"

int main(int argc, char** argv) {
  tavrix::protocol::ServiceRequest request;
  request.command = argc > 1 ? argv[1] : "status";
  tavrix::host::VpnCallResult r = tavrix::host::SendVpnServiceRequest(request);
  std::printf("ok=%d code=%s status=%s message=%s\n", r.ok ? 1 : 0, r.errorCode.c_str(),
              r.status.c_str(), r.message.c_str());
  return r.ok ? 0 : 1;
}
