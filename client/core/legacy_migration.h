// Data of earlier installations' folders, taken over once per run before the
// preferences are first read.
#pragma once

#include <QString>

namespace tavrix::client {

// Takes over the preference and secret-store files of earlier installations
// (sibling folders of `appSupportDir`). Throws std::runtime_error when a file
// cannot be listed, checked or copied.
void migrateLegacyDirectories(const QString& appSupportDir);

}  // namespace tavrix::client
