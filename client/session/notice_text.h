// The status line's text for what the connection layer reports.
#pragma once

#include <QString>

#include "connection/connection_notice.h"

namespace tavrix::client {

QString connectionNoticeText(const ConnectionNotice& notice);

}  // namespace tavrix::client
