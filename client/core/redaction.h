// What leaves the process or lands in a log is redacted first: URL queries
// and values named like secrets become "<redacted>".
#pragma once

#include <QString>
#include <optional>

#include "core/json_read.h"

namespace tavrix::client {

inline constexpr int kRedactedTextLimit = 8192;

// Query strings of http(s) URLs and values after password/token/
// authorization/ovpn/config become "<redacted>".
QString redactText(const QString& text);
// Secret-named members become "<redacted>"; other text values are passed
// through redactText and cut to 8192 characters. Nothing gives an empty list.
Fields redactFields(const std::optional<Fields>& fields);
// Cuts text to 8192 characters, appending "<truncated>" when it was longer.
QString truncateForUpload(const QString& text);

}  // namespace tavrix::client
