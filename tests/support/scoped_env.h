// Environment variables set (or removed) for the life of one object: the
// old values come back when it ends, also when an assertion returned early.
#pragma once

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrix::test {

class ScopedEnv {
 public:
  // A value of nothing removes the variable.
  using Values = std::map<std::string, std::optional<std::string>>;

  ScopedEnv() = default;
  explicit ScopedEnv(const Values& values) { Set(values); }
  ScopedEnv(const std::string& name, const std::optional<std::string>& value) { Set(name, value); }
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) Apply(it->first, it->second);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const std::string& name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    Apply(name, value);
  }
  void Set(const Values& values) {
    for (const auto& [k, v] : values) Set(k, v);
  }
  void Unset(const std::string& name) { Set(name, std::nullopt); }

 private:
  static void Apply(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace tavrix::test
