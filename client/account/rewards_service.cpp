#include "account/rewards_service.h"

#include "core/api_client.h"
#include "core/records.h"

namespace tavrix::client {

QCoro::Task<QString> RewardsService::fetchNotice() {
  const QJsonObject result = co_await api_.postForm(QStringLiteral("/api/cms/cms/notice"));
  co_return unwrap(result, noticeText);
}

}  // namespace tavrix::client
