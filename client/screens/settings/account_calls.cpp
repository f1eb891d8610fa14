/*
 * Implements the account calls over the API client. Each method awaits a JSON answer from its
 * path: most send a posted form, and the order detail sends a GET query. unwrap turns the answer's
 * data into the method's result with the reader passed to it, and unwrapEmpty is used where no
 * data is returned. sendVerificationCode also throws an ApiException itself when the code was not
 * sent.
 */
#include "screens/settings/account_calls.h"

#include "core/api_client.h"
#include "core/api_exception.h"

namespace tavrix::client {

QCoro::Task<QString> ApiAccountCalls::sendVerificationCode(QString account, QString action,
                                                           QString countryCode) {
  Fields fields{{QStringLiteral("account"), account}, {QStringLiteral("action"), action}};
  // country_code is added only when it is non-empty, so the request carries two or three fields.
  if (!countryCode.isEmpty()) fields.emplace_back(QStringLiteral("country_code"), countryCode);
  const QJsonObject result =
      co_await api_.postForm(QStringLiteral("/api/user/code"), std::move(fields));
  co_return unwrap(result, [](const QJsonValue& data) {
    const QJsonValue result = member(data, QStringLiteral("result"));
    // The result counts as sent when it is boolean true or has the text form "1". For example,
    // true and "1" pass, while false and "0" do not.
    const bool sent =
        (result.isBool() && result.toBool()) || textForm(result) == QLatin1String("1");
    const QString codeId = readPlainText(member(data, QStringLiteral("code_uuid"))).trimmed();
    // Even a sent result needs a non-blank code_uuid, because the bind calls pass that id back as
    // code_uuid.
    if (sent && !codeId.isEmpty()) return codeId;
    const QString message = readPlainText(member(data, QStringLiteral("message"))).trimmed();
    // The server's message is used when present; otherwise a generic retry text is shown.
    throw ApiException(-1,
                       message.isEmpty() ? QStringLiteral("验证码发送失败，请稍后重试") : message);
  });
}

QCoro::Task<> ApiAccountCalls::changePassword(QString newPassword) {
  Fields fields{{QStringLiteral("new_password"), newPassword}};
  const QJsonObject result =
      co_await api_.postForm(QStringLiteral("/api/reset/pass"), std::move(fields));
  unwrapEmpty(result);
}

QCoro::Task<> ApiAccountCalls::bindMobile(QString mobile, QString codeId, QString code) {
  Fields fields{{QStringLiteral("mobile"), mobile},
                {QStringLiteral("code_uuid"), codeId},
                {QStringLiteral("verify_code"), code},
                {QStringLiteral("country_code"), QStringLiteral("86")}};
  const QJsonObject result =
      co_await api_.postForm(QStringLiteral("/api/user/profile/bind_mobile"), std::move(fields));
  unwrapEmpty(result);
}

QCoro::Task<> ApiAccountCalls::bindEmail(QString email, QString codeId, QString code) {
  Fields fields{{QStringLiteral("email"), email},
                {QStringLiteral("code_uuid"), codeId},
                {QStringLiteral("verify_code"), code}};
  const QJsonObject result =
      co_await api_.postForm(QStringLiteral("/api/user/profile/bind_email"), std::move(fields));
  unwrapEmpty(result);
}

QCoro::Task<> ApiAccountCalls::changeUsername(QString name) {
  // Only the username is trimmed; passwords, addresses and codes are sent as given.
  Fields fields{{QStringLiteral("username"), name.trimmed()}};
  const QJsonObject result =
      co_await api_.postForm(QStringLiteral("/api/user/profile/update"), std::move(fields));
  unwrapEmpty(result);
}

QCoro::Task<QList<DeviceRecord>> ApiAccountCalls::listDevices() {
  const QJsonObject result = co_await api_.postForm(QStringLiteral("/api/cms/devices"));
  co_return unwrap(result, DeviceRecord::listFromJson);
}

QCoro::Task<> ApiAccountCalls::unbindDevice(QString uuid) {
  Fields fields{{QStringLiteral("uuid"), uuid}};
  const QJsonObject result =
      co_await api_.postForm(QStringLiteral("/api/product/del_device"), std::move(fields));
  unwrapEmpty(result);
}

QCoro::Task<> ApiAccountCalls::deactivateAccount() {
  const QJsonObject result = co_await api_.postForm(QStringLiteral("/api/user/profile/deactivate"));
  unwrapEmpty(result);
}

QCoro::Task<QList<Order>> ApiAccountCalls::listOrders() {
  const QJsonObject result = co_await api_.postForm(QStringLiteral("/api/order/my/history"));
  co_return unwrap(result, Order::listFromJson);
}

QCoro::Task<Order> ApiAccountCalls::getOrderDetail(QString orderId) {
  // The order detail is the only call here sent as a GET query instead of a posted form.
  ApiClient::Query query{{QStringLiteral("order_id"), orderId}};
  const QJsonObject result =
      co_await api_.getJson(QStringLiteral("/api/order/my/detail"), std::move(query));
  co_return unwrap(result, Order::fromJson);
}

}  // namespace tavrix::client
