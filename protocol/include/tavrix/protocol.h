// Wire protocol between the desktop host and the VPN service: a 4-byte
// little-endian length followed by a text body of key=value lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "tavrix/status.h"

namespace tavrix::protocol {

// Largest request body the service reads and largest response body the host reads.
inline constexpr std::uint32_t kMaxBodySize = 4194304;

struct ServiceRequest {
  std::string command;
  std::string engine = "openvpn";
  std::string config;
  std::string protocol;
  std::string ovpn;
  std::string username;
  std::string password;
  std::int64_t nodeId = 0;
  std::string nodeName;

  bool operator==(const ServiceRequest&) const = default;
};

struct ServiceResponse {
  bool ok = false;
  std::string status;
  std::string message;

  bool operator==(const ServiceResponse&) const = default;
};

std::string EncodeRequest(const ServiceRequest& request);
Status DecodeRequest(std::string_view body, ServiceRequest& request);
std::string EncodeResponse(const ServiceResponse& response);
Status DecodeResponse(std::string_view body, ServiceResponse& response);

std::string Base64Encode(std::string_view bytes);
// `key` only names the line in the error text.
Status Base64Decode(std::string_view text, std::string_view key, std::string& out);

std::array<unsigned char, 4> EncodeLength(std::uint32_t length);
std::uint32_t DecodeLength(const std::array<unsigned char, 4>& bytes);

}  // namespace tavrix::protocol
