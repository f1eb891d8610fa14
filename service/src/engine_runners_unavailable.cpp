/*
 * Answers every OpenVPN or sing-box start request with a failed response saying that engine is not
 * available in this build.
 */
#include "engine_runners.h"

namespace tavrix::service {

protocol::ServiceResponse StartOpenVpn(const protocol::ServiceRequest&) {
  return {false, "error", "The OpenVPN engine is not available in this build."};
}

protocol::ServiceResponse StartSingBox(const protocol::ServiceRequest&) {
  return {false, "error", "The sing-box engine is not available in this build."};
}

}  // namespace tavrix::service
