// The rewards, notice and version endpoints of the vendor API.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace tavrix::client {

class ApiClient;

class RewardsService {
 public:
  explicit RewardsService(ApiClient& api) : api_(api) {}

  // The notice as one line (several notices joined by six spaces).
  QCoro::Task<QString> fetchNotice();

 private:
  ApiClient& api_;
};

}  // namespace tavrix::client
