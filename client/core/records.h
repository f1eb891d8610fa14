// Records of the vendor API's payloads, read leniently (numbers as text and
// the reverse, alternative member names, absent and null alike), and the
// texts the screens derive from them.
#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

#include "core/json_read.h"

namespace tavrix::client {

// ---- account ----

struct UserProfile {
  std::optional<qint64> id;
  std::optional<qint64> is_guest;  // 1 means guest
  QString username;
  QString email;
  QString mobile;
  QString connect_password;
  qint64 user_type = 1;  // 2 means paying member
  QString access_token;
  QString free_trial_expired;
  QString vip_basic_expired;
  QString vip_high_expired;
  qint64 device_num = 0;

  // Throws PayloadTypeError when the payload is not an object.
  static UserProfile fromJson(const QJsonValue& payload);

  bool isSignedIn() const;
  bool isGuest() const;
  QString displayName() const;
  bool hasValidPlan(const QDateTime& now = QDateTime::currentDateTime()) const;
  QString expiryText() const;
  QString expiryBannerText() const;
  // Plan line of the account header; "暂无套餐" without a plan or profile.
  static QString planLine(const std::optional<UserProfile>& profile);
};

// Server date-times: trimmed, the first space read as "T", ISO 8601, local
// time when no zone is given. Empty, "null" or unparsable gives nothing.
std::optional<QDateTime> parseServerDateTime(const QString& text);

// ---- plans ----

struct Product {
  qint64 id = 0;
  QString title;
  QString period;  // weekly, monthly, quarterly, halfyear, yearly
  double list_price = 0;
  double discounted_price = 0;
  qint64 days = 0;

  static Product fromJson(const QJsonValue& element);
  // Only a JSON array is accepted; anything else gives no products.
  static QList<Product> listFromJson(const QJsonValue& payload);

  QString periodLabel() const;
  qint64 durationDays() const;
  double effectivePrice() const;
  QString dailyPriceText() const;
  QString discountText() const;
  static QString priceText(const std::optional<Product>& product);
  static int deviceAllowance(const std::optional<Product>& product);
  static QString deviceAllowanceText(const std::optional<Product>& product);
};

std::optional<Product> defaultProduct(const QList<Product>& products);
// Two decimals, dropping "00" or a final "0": 19.90 → 19.9, 20.00 → 20.
QString formatPrice(double value);

// ---- nodes ----

struct Node {
  qint64 id = 0;
  QString name;
  qint64 level = 0;
  QString logo;
  QString latencyText;
  // The node list's "protocol_type" ("openvpn", "v2ray_subscribe"), read as
  // a configuration's is; empty when the list names none.
  QString protocolType = QString();

  static Node fromJson(const QJsonValue& element, const QString& defaultLogo = {},
                       const QString& regionTitle = {});
};

// The latency text of a node: the server's value with "ms", or an estimate
// from the region (the group title, else guessed from the name) plus 0..19.
QString nodeLatencyText(const QJsonValue& latency, const QString& regionTitle,
                        const QString& nodeName);

struct NodeGroup {
  qint64 type = 0;
  QString title;
  QList<Node> nodes;

  static NodeGroup fromJson(const QJsonValue& element);
};

// A region or level payload as groups; a flat node list becomes one group
// titled "普通线路".
QList<NodeGroup> parseNodeGroups(const QJsonValue& payload);

struct DefaultNodeInfo {
  std::optional<Node> default_node;
  static DefaultNodeInfo fromJson(const QJsonValue& payload);  // object required
};

struct NodeConfig {
  QString config;
  QString ovpn_cfg;
  QString protocol_type = QStringLiteral("openvpn");
  QString subscribe_body;
  qint64 node_id = 0;
  qint64 selected_node_id = 0;
  bool switched = false;

  static NodeConfig fromJson(const QJsonValue& payload);  // object required

  // sing-box exactly when protocol_type is "v2ray_subscribe"; OpenVPN otherwise.
  bool isSingBox() const;
  QString openVpnProfileText() const;
  qint64 effectiveNodeId(qint64 requestedNodeId) const;
};

// ---- commerce ----

struct Order {
  QString order_id;
  QString order_no;
  QString product_name;
  double amount = 0;
  int status = 0;  // 1 pending, 2 paid, 3 refunded, 4 cancelled, 0 unknown
  QString created_at;
  QString pay_type;
  QString paid_at;

  static Order fromJson(const QJsonValue& payload);  // not an object: empty order
  static QList<Order> listFromJson(const QJsonValue& payload);

  QString statusWord() const;
  QString amountText() const;
  QString payTypeText() const;
};

int orderStatusNumber(const QJsonValue& value);
QString payTypeWord(const QString& payType);

struct OrderPayment {
  QString order_id;
  QString pay_url;
  static OrderPayment fromJson(const QJsonValue& payload);  // object required
};

struct OrderStatus {
  QString status;  // "1" paid, "2" refunded, "3" failed, else pending
  static OrderStatus fromJson(const QJsonValue& payload);  // object required
};

struct PayChannel {
  qint64 channel_id = 0;
  QString pay_type;
  QString label;
  static QList<PayChannel> listFromJson(const QJsonValue& payload);  // object required
};

// ---- devices ----

struct DeviceRecord {
  QString uuid;
  QString brand;
  QString oem;
  qint64 create_time = 0;  // Unix time, seconds or milliseconds
  qint64 version = 0;
  QString ip;

  static DeviceRecord fromJson(const QJsonValue& element);
  static QList<DeviceRecord> listFromJson(const QJsonValue& payload);

  QString name() const;
  QString timeText() const;
  QString detailLine() const;
  bool isCurrent(const QString& deviceUuid) const;
};

// ---- rewards, version, notice ----

struct ShareInfo {
  QString invite_code;
  QString share_url;
  QString promotion_label;
  QString promotion_introduce;
  qint64 invite_gift_duration = 0;  // minutes
  static ShareInfo fromJson(const QJsonValue& payload);
};

struct SignInfo {
  qint64 signed_ = 0;   // member "signed"; 1 means signed in today
  qint64 duration = 0;  // minutes granted
  static SignInfo fromJson(const QJsonValue& payload);
};

struct VersionInfo {
  QString version;
  QString download_url;
  bool force_update = false;
  static VersionInfo fromJson(const QJsonValue& payload);
};

QString noticeText(const QJsonValue& payload);

// The elements of a list payload: the payload itself when it is an array,
// else its first present member among list, records, data; elements that
// are not objects are skipped.
QList<QJsonValue> listPayload(const QJsonValue& payload);

}  // namespace tavrix::client
