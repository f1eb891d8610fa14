// The simulator's own view of a request and an answer, so that route groups
// stay plain functions over values (no server types in them).
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace tavrix::sim {

using nlohmann::json;

struct Request {
  std::string method, path, body, remoteAddr;
  std::string match;                           // the (.+) group of a pattern route
  std::map<std::string, std::string> headers;  // names in lower case
  std::map<std::string, std::string> query;
  std::map<std::string, std::string> form;  // url-encoded body fields, then query parameters
  json bodyJson;                            // the body as JSON, null when it is not JSON

  std::string header(const std::string& lowerName) const;
  std::string field(
      const std::string& name) const;  // form field or query parameter, "" when absent
};

struct Reply {
  int status = 200;
  std::string body;
  std::string type = "application/json; charset=utf-8";

  static Reply ofJson(const json& value, int status = 200);
  static Reply html(std::string body, int status = 200);
  static Reply text(std::string body, int status = 200);
};

}  // namespace tavrix::sim
