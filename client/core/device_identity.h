// The device's identity and its install attribution: the UUID the vendor
// API knows this installation by, and the attribution parameters kept.
#pragma once

#include <QMap>
#include <QString>

namespace tavrix::client {

// UUID version 4 from the system's cryptographically secure generator, as 32
// lower-case hex digits grouped 8-4-4-4-12.
QString generateUuidV4();

// Filters decoded install-attribution parameters: only the known names with a
// non-empty value (white space around the value removed) are kept.
QMap<QString, QString> filterAttributionParams(const QString& jsonText);

}  // namespace tavrix::client
