/*
 * Fills the invitation and daily sign-in records from a payload, one member at a time, reading
 * each as plain text or as an integer through the shared lenient readers.
 */
#include "core/reward_records.h"

#include "core/record_read.h"

namespace tavrix::client {

ShareInfo ShareInfo::fromJson(const QJsonValue& p) {
  ShareInfo s;
  s.invite_code = readPlainText(memberOf(p, "invite_code"));
  s.share_url = readPlainText(memberOf(p, "share_url"));
  s.promotion_label = readPlainText(memberOf(p, "promotion_label"));
  s.promotion_introduce = readPlainText(memberOf(p, "promotion_introduce"));
  s.invite_gift_duration = readInt(memberOf(p, "invite_gift_duration"));
  return s;
}

SignInfo SignInfo::fromJson(const QJsonValue& p) {
  SignInfo s;
  // The payload member is "signed", but that is a C++ keyword, so the field carries a trailing
  // underscore.
  s.signed_ = readInt(memberOf(p, "signed"));
  s.duration = readInt(memberOf(p, "duration"));
  return s;
}

}  // namespace tavrix::client
