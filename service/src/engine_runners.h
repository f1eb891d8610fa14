#pragma once

#include "tavrix/protocol.h"

namespace tavrix::service {

protocol::ServiceResponse StartOpenVpn(const protocol::ServiceRequest& request);
protocol::ServiceResponse StartSingBox(const protocol::ServiceRequest& request);

}  // namespace tavrix::service
