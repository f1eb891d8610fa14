#include "account/commerce_service.h"

#include "core/api_client.h"

namespace tavrix::client {

QCoro::Task<QList<Product>> CommerceService::plansFor(QString platform) {
  Fields fields;
  fields.emplace_back(QStringLiteral("platform"), platform);
  fields.emplace_back(QStringLiteral("isSandbox"), QStringLiteral("false"));
  const QJsonObject result =
      co_await api_.postForm(QStringLiteral("/api/product/list"), std::move(fields));
  co_return unwrap(result, Product::listFromJson);
}

QCoro::Task<QList<Product>> CommerceService::listProducts() {
  QList<Product> pc = co_await plansFor(QStringLiteral("pc"));
  if (pc.isEmpty()) {
    QList<Product> android = co_await plansFor(QStringLiteral("android"));
    if (!android.isEmpty()) {
      platform_ = QStringLiteral("android");
      co_return android;
    }
  }
  platform_ = QStringLiteral("pc");
  co_return pc;
}

}  // namespace tavrix::client
