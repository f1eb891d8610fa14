// Small helpers shared by the simulator's route groups.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

namespace tavrix::sim {

using nlohmann::json;

constexpr int64_t kDay = 86400;

int64_t nowSeconds();
// "YYYY-MM-DD HH:MM:SS" in local time, "" for 0 and below.
std::string dateTimeText(int64_t unixSeconds);
std::string randomHex(size_t bytes);
std::string uuid4();
std::string urlDecode(const std::string& s);
std::map<std::string, std::string> parseForm(const std::string& body);
std::string trim(const std::string& s);
std::string lower(std::string s);
// A JSON number or a decimal text; fallback for anything else.
int64_t toInt(const json& v, int64_t fallback = 0);
std::string sha256Hex(const std::string& bytes);
std::string base64(const std::string& bytes);
std::string readFile(const std::string& path);  // throws std::runtime_error
void replaceAll(std::string& text, const std::string& from, const std::string& to);

}  // namespace tavrix::sim
