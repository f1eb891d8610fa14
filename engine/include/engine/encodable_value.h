// Values carried by method channels: null, bool, 32- and 64-bit integers,
// double, UTF-8 string, list and string-keyed map.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tavrix::engine {

class EncodableValue;
using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<std::string, EncodableValue>;

using EncodableVariant = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double,
                                      std::string, EncodableList, EncodableMap>;

class EncodableValue : public EncodableVariant {
 public:
  using EncodableVariant::EncodableVariant;
  using EncodableVariant::operator=;

  EncodableValue() = default;
  // Keeps string literals from turning into bool.
  EncodableValue(const char* text) : EncodableVariant(std::string(text)) {}  // NOLINT

  bool IsNull() const { return std::holds_alternative<std::monostate>(*this); }

  template <typename T>
  const T* GetIf() const {
    return std::get_if<T>(static_cast<const EncodableVariant*>(this));
  }
  template <typename T>
  bool Holds() const {
    return std::holds_alternative<T>(static_cast<const EncodableVariant&>(*this));
  }

  // The value of a 32- or 64-bit integer; nothing for any other kind.
  std::optional<std::int64_t> IntegerValue() const {
    if (const auto* v = GetIf<std::int32_t>()) return *v;
    if (const auto* v = GetIf<std::int64_t>()) return *v;
    return std::nullopt;
  }

  friend bool operator==(const EncodableValue& a, const EncodableValue& b) {
    return static_cast<const EncodableVariant&>(a) == static_cast<const EncodableVariant&>(b);
  }
};

}  // namespace tavrix::engine
