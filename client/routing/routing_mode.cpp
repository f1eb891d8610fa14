/*
 * Converts the routing mode and default action between server text and enum values. Parsing trims
 * Unicode white space and folds ASCII case before comparing, and unrecognised text falls back to
 * smart or proxy, so parsing never fails. The name functions return the same lower-case words the
 * parsers accept.
 */
#include "routing/routing_mode.h"

#include "routing/text.h"

namespace tavrix::client {

RoutingMode routingModeFromText(std::string_view text) {
  const std::string mode = text::asciiLower(text::trim(text));
  if (mode == "global") return RoutingMode::global;
  if (mode == "direct") return RoutingMode::direct;
  if (mode == "rule") return RoutingMode::rule;
  // Empty text and words such as "split" land here.
  return RoutingMode::smart;
}

DefaultAction defaultActionFromText(std::string_view text) {
  return text::asciiLower(text::trim(text)) == "direct" ? DefaultAction::direct
                                                        : DefaultAction::proxy;
}

std::string_view routingModeName(RoutingMode mode) {
  switch (mode) {
    case RoutingMode::global:
      return "global";
    case RoutingMode::direct:
      return "direct";
    case RoutingMode::rule:
      return "rule";
    case RoutingMode::smart:
      break;
  }
  return "smart";
}

std::string_view defaultActionName(DefaultAction action) {
  return action == DefaultAction::direct ? "direct" : "proxy";
}

}  // namespace tavrix::client
