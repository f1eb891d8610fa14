/*
 * Turns server JSON into the client's records (user profile, products, node groups, node
 * configuration, orders, payment channels, devices, share, sign-in and version data) and derives
 * the texts the screens show from them. Parsers read members through the json_read helpers, and
 * firstPresent tries alternative member names in order, so one parser accepts several server
 * shapes. Some parsers call requireObject and throw PayloadTypeError on a non-object; the others
 * read leniently and leave defaults for missing members. List payloads may be a bare array or an
 * object wrapping one, and non-object elements are dropped.
 */
#include "core/records.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <cmath>

#include "core/api_exception.h"

namespace tavrix::client {
namespace {

// Separator placed between the parts of DeviceRecord::detailLine.
const QString kDot = QStringLiteral(" · ");

void requireObject(const QJsonValue& payload, const char* what) {
  if (!payload.isObject()) {
    throw PayloadTypeError(std::string("接口数据格式异常: ") + what + " expects an object");
  }
}

QJsonValue get(const QJsonValue& obj, const char* key) {
  return member(obj, QString::fromLatin1(key));
}

bool isEmptyOrNull(const QString& t) { return t.isEmpty() || t == QLatin1String("null"); }

}  // namespace

// A bare array is used directly; an object is replaced by its first present member among list,
// records and data; any non-array result gives an empty list.
QList<QJsonValue> listPayload(const QJsonValue& payload) {
  QJsonValue list = payload;
  if (payload.isObject()) {
    list = firstPresent(
        payload, {QStringLiteral("list"), QStringLiteral("records"), QStringLiteral("data")});
  }
  QList<QJsonValue> out;
  if (!list.isArray()) return out;
  for (const QJsonValue& e : list.toArray()) {
    if (e.isObject()) out.append(e);
  }
  return out;
}

// ---- UserProfile ----

UserProfile UserProfile::fromJson(const QJsonValue& p) {
  requireObject(p, "UserProfile");
  UserProfile u;
  // Kept optional so a missing id or is_guest is distinguishable from 0; isSignedIn tests id's
  // presence.
  u.id = readOptInt(get(p, "id"));
  u.is_guest = readOptInt(get(p, "is_guest"));
  u.username = readText(get(p, "username"));
  u.email = readText(get(p, "email"));
  u.mobile = readText(get(p, "mobile"));
  u.connect_password = readText(get(p, "connect_password"));
  // Defaults to 1; only 2 selects the paid-plan branches of hasValidPlan, expiryText and
  // expiryBannerText.
  u.user_type = readInt(get(p, "user_type"), 1);
  u.access_token = readText(get(p, "access_token"));
  u.free_trial_expired = readText(get(p, "free_trial_expired"));
  u.vip_basic_expired = readText(get(p, "vip_basic_expired"));
  u.vip_high_expired = readText(get(p, "vip_high_expired"));
  u.device_num = readInt(get(p, "device_num"));
  return u;
}

// Either a token or any id counts, so a guest account is signed in too.
bool UserProfile::isSignedIn() const { return !access_token.isEmpty() || id.has_value(); }
bool UserProfile::isGuest() const { return is_guest && *is_guest == 1; }

QString UserProfile::displayName() const {
  // The first of username, email and mobile that is not blank, returned trimmed; otherwise a label
  // chosen by guest state.
  for (const QString* s : {&username, &email, &mobile}) {
    if (!s->trimmed().isEmpty()) return s->trimmed();
  }
  return isGuest() ? QStringLiteral("游客账号") : QStringLiteral("Tavrix用户");
}

std::optional<QDateTime> parseServerDateTime(const QString& text) {
  const QString t = text.trimmed();
  // Blank text or the literal "null" means no date.
  if (isEmptyOrNull(t)) return std::nullopt;
  // ISO 8601 as the server writes it: a date, optionally a time after "T" or
  // one space, optionally a zone ("Z", "+08", "+0800", "+08:00", also after a
  // space). Anything else, or a field out of range, is no date.
  static const QRegularExpression shape(QStringLiteral(
      "^(\\d{4})-(\\d{2})-(\\d{2})(?:[T ](\\d{2}):(\\d{2})(?::(\\d{2})(?:[.,](\\d{1,9}))?)?"
      "(?: ?(Z|[+-]\\d{2}(?::?\\d{2})?))?)?$"));
  const QRegularExpressionMatch m = shape.match(t);
  if (!m.hasMatch()) return std::nullopt;
  const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  if (!date.isValid()) return std::nullopt;
  // A date with no time part becomes the start of that day in local time.
  if (m.captured(4).isEmpty()) return date.startOfDay();
  // Fractions keep their first three digits, padded on the right: ".5" gives 500 ms, ".123456"
  // gives 123 ms.
  const int ms = m.captured(7).isEmpty()
                     ? 0
                     : m.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt();
  const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), ms);
  // Out-of-range times such as hour 25 or minute 60 give no date.
  if (!time.isValid()) return std::nullopt;
  const QString zone = m.captured(8);
  // Without a zone the time is taken as local.
  if (zone.isEmpty()) return QDateTime(date, time);
  if (zone == QLatin1String("Z")) return QDateTime(date, time, Qt::UTC);
  // The offset is parsed by hand: "+0530" gives digits "0530", so 5 h 30 min and an offset of
  // 19800 s; "-08" gives -28800 s.
  const QString digits = QString(zone.mid(1)).remove(QLatin1Char(':'));
  const int hours = digits.left(2).toInt();
  const int minutes = digits.size() > 2 ? digits.mid(2).toInt() : 0;
  // Offsets beyond 14 hours or 59 minutes give no date.
  if (hours > 14 || minutes > 59) return std::nullopt;
  const int offset = (zone.startsWith(QLatin1Char('-')) ? -1 : 1) * (hours * 3600 + minutes * 60);
  return QDateTime(date, time, Qt::OffsetFromUTC, offset);
}

bool UserProfile::hasValidPlan(const QDateTime& now) const {
  // An unparseable or missing expiry counts as expired; only an expiry strictly after now counts
  // as valid.
  auto after = [&now](const QString& s) {
    const auto dt = parseServerDateTime(s);
    return dt && *dt > now;
  };
  // Paid users are valid when either VIP expiry is in the future; everyone else is judged by the
  // free-trial expiry only.
  if (user_type == 2) return after(vip_basic_expired) || after(vip_high_expired);
  return after(free_trial_expired);
}

QString UserProfile::expiryText() const {
  // Non-paid users get the free-trial text unchanged, even when it is empty.
  if (user_type != 2) return free_trial_expired;
  // The high tier is preferred over the basic tier; when both are empty or "null", the free-trial
  // text is used.
  for (const QString* s : {&vip_high_expired, &vip_basic_expired}) {
    if (!isEmptyOrNull(*s)) return *s;
  }
  return free_trial_expired;
}

QString UserProfile::expiryBannerText() const {
  QString t = expiryText().trimmed();
  if (isEmptyOrNull(t)) return {};
  // Cut to 16 characters, so a "YYYY-MM-DD HH:MM:SS" value keeps its date and minutes and loses
  // the seconds.
  t.truncate(16);
  if (user_type == 2) return QStringLiteral("您的套餐将于 ") + t + QStringLiteral(" 过期");
  return QStringLiteral("您的免费加速将于 ") + t + QStringLiteral(" 过期");
}

QString UserProfile::planLine(const std::optional<UserProfile>& profile) {
  if (!profile) return QStringLiteral("暂无套餐");
  const QString t = profile->expiryText().trimmed();
  // The placeholder covers both a missing profile and a blank or "null" expiry.
  return isEmptyOrNull(t) ? QStringLiteral("暂无套餐") : t;
}

// ---- Product ----

Product Product::fromJson(const QJsonValue& e) {
  // No object check: each field is read from the first present member among its alternative names,
  // title before name, list_price before price, day before days, duration_days and duration.
  Product p;
  p.id = readInt(get(e, "id"));
  p.title = readText(firstPresent(e, {QStringLiteral("title"), QStringLiteral("name")}));
  p.period = readText(get(e, "period"));
  p.list_price = readReal(firstPresent(e, {QStringLiteral("list_price"), QStringLiteral("price")}));
  p.discounted_price = readReal(
      firstPresent(e, {QStringLiteral("discounted_price"), QStringLiteral("discount_price")}));
  p.days = readInt(firstPresent(e, {QStringLiteral("day"), QStringLiteral("days"),
                                    QStringLiteral("duration_days"), QStringLiteral("duration")}));
  return p;
}

QList<Product> Product::listFromJson(const QJsonValue& payload) {
  QList<Product> out;
  // Anything but an array yields no products; non-object elements are skipped.
  if (!payload.isArray()) return out;
  for (const QJsonValue& e : payload.toArray()) {
    if (e.isObject()) out.append(fromJson(e));
  }
  return out;
}

QString Product::periodLabel() const {
  if (period == QLatin1String("weekly")) return QStringLiteral("周卡");
  if (period == QLatin1String("monthly")) return QStringLiteral("月卡");
  if (period == QLatin1String("quarterly")) return QStringLiteral("季卡");
  if (period == QLatin1String("yearly")) return QStringLiteral("年卡");
  if (period == QLatin1String("halfyear")) return QStringLiteral("半年卡");
  // An unknown period falls back to the product's own title.
  return title;
}

qint64 Product::durationDays() const {
  // A positive days value wins; otherwise the period code or a word in the title decides, and 0
  // means unknown.
  if (days > 0) return days;
  auto is = [this](const char* p, const QString& word) {
    return period == QLatin1String(p) || title.contains(word);
  };
  if (is("weekly", QStringLiteral("周"))) return 7;
  if (is("monthly", QStringLiteral("月"))) return 30;
  if (is("quarterly", QStringLiteral("季"))) return 90;
  // Checked before yearly so a title containing "半年", which also contains "年", gives 180 rather
  // than 365.
  if (is("halfyear", QStringLiteral("半年"))) return 180;
  if (is("yearly", QStringLiteral("年"))) return 365;
  return 0;
}

double Product::effectivePrice() const {
  // The discounted price is used only when positive, so a zero discount means no discount.
  return discounted_price > 0 ? discounted_price : list_price;
}

QString Product::priceText(const std::optional<Product>& product) {
  if (!product) return QStringLiteral("--");
  const double price = product->effectivePrice();
  // A zero or negative price shows "--".
  return price > 0 ? QStringLiteral("￥") + formatPrice(price) : QStringLiteral("--");
}

QString Product::dailyPriceText() const {
  const qint64 d = durationDays();
  const double price = effectivePrice();
  if (d <= 0 || price <= 0) return {};
  // 19.9 over 7 days is 2.842857, which formatPrice turns into "2.84" after the prefix.
  return QStringLiteral("每天仅需 ￥") + formatPrice(price / static_cast<double>(d));
}

QString Product::discountText() const {
  // Shown only for a real discount; the ratio is rounded to tenths, so 18 of 30 gives 0.6, n = 6
  // and "6折".
  if (list_price <= 0 || discounted_price <= 0 || discounted_price >= list_price) return {};
  const double n = std::round(discounted_price / list_price * 10.0);
  // A discount that rounds up to 10, such as 29 of 30 (9.67), shows nothing.
  if (n >= 10) return {};
  return QString::number(static_cast<qint64>(n)) + QStringLiteral("折");
}

// The count comes from the first title word that matches, in this order; 2 when there is no
// product and 1 when no word matches.
int Product::deviceAllowance(const std::optional<Product>& product) {
  if (!product) return 2;
  const QString& t = product->title;
  if (t.contains(QStringLiteral("周"))) return 1;
  if (t.contains(QStringLiteral("月"))) return 2;
  if (t.contains(QStringLiteral("季"))) return 3;
  if (t.contains(QStringLiteral("年"))) return 5;
  return 1;
}

QString Product::deviceAllowanceText(const std::optional<Product>& product) {
  return QString::number(deviceAllowance(product)) + QStringLiteral(" 台设备");
}

// Labels are tried in this order, and for each label products in list order, matching either the
// title or periodLabel; with no match the first product is used.
std::optional<Product> defaultProduct(const QList<Product>& products) {
  if (products.isEmpty()) return std::nullopt;
  for (const QString& label : {QStringLiteral("周卡"), QStringLiteral("月卡"),
                               QStringLiteral("季卡"), QStringLiteral("年卡")}) {
    for (const Product& p : products) {
      if (p.title == label || p.periodLabel() == label) return p;
    }
  }
  return products.first();
}

QString formatPrice(double value) {
  const QString two = QString::number(value, 'f', 2);
  // Rounding happens before the test: 19.999 gives "20.00" and so "20", while 0.5 gives "0.50" and
  // so "0.5".
  if (two.endsWith(QLatin1String("00"))) return QString::number(value, 'f', 0);
  if (two.endsWith(QLatin1Char('0'))) return QString::number(value, 'f', 1);
  return two;
}

// ---- Node ----

QString nodeLatencyText(const QJsonValue& latency, const QString& regionTitle,
                        const QString& nodeName) {
  // A non-empty server value wins, with "ms" appended when missing, so 42 gives "42ms".
  if (!isAbsent(latency)) {
    const QString t = textForm(latency).trimmed();
    if (!t.isEmpty()) return t.endsWith(QLatin1String("ms")) ? t : t + QStringLiteral("ms");
  }
  // The region comes from the group title, else the first listed region word in the node name,
  // else "新加坡", else the whole node name.
  QString region = regionTitle;
  if (region.isEmpty()) {
    for (const QString& r : {QStringLiteral("香港"), QStringLiteral("美国"), QStringLiteral("日本"),
                             QStringLiteral("韩国"), QStringLiteral("台湾")}) {
      if (nodeName.contains(r)) {
        region = r;
        break;
      }
    }
    if (region.isEmpty())
      region = nodeName.contains(QStringLiteral("新加坡")) ? QStringLiteral("新加坡") : nodeName;
  }
  // The base is the first table entry the region contains, or 22 when none matches, plus a random
  // 0 to 19; a region containing "香港" gives 15 to 34 ms, so the text changes between calls.
  int base = 22;
  const std::pair<const char16_t*, int> table[] = {{u"香港", 15}, {u"美国", 175}, {u"日本", 36},
                                                   {u"韩国", 13}, {u"台湾", 15},  {u"新加坡", 75}};
  for (const auto& [word, value] : table) {
    if (region.contains(QString::fromUtf16(word))) {
      base = value;
      break;
    }
  }
  const int jitter = static_cast<int>(QRandomGenerator::global()->bounded(20));
  return QString::number(base + jitter) + QStringLiteral("ms");
}

Node Node::fromJson(const QJsonValue& e, const QString& defaultLogo, const QString& regionTitle) {
  Node n;
  n.id = readInt(firstPresent(e, {QStringLiteral("id"), QStringLiteral("node_id")}));
  n.name = readText(get(e, "name"));
  n.level = readInt(get(e, "level"));
  const QJsonValue logo = firstPresent(e, {QStringLiteral("logo"), QStringLiteral("logoUrl")});
  // An absent logo takes the group's logo passed in by the caller.
  n.logo = isAbsent(logo) ? defaultLogo : readText(logo);
  // The latency text is fixed here at parse time.
  n.latencyText = nodeLatencyText(get(e, "latency"), regionTitle, n.name);
  n.protocolType = readText(get(e, "protocol_type"));
  return n;
}

namespace {
// The first of the four members that holds an array: a member of another
// kind before it does not hide the nodes.
QJsonValue nestedNodes(const QJsonValue& e) {
  for (const char* key : {"list", "nodes", "children", "node_list"}) {
    const QJsonValue v = get(e, key);
    if (v.isArray()) return v;
  }
  return QJsonValue(QJsonValue::Undefined);
}
}  // namespace

NodeGroup NodeGroup::fromJson(const QJsonValue& e) {
  NodeGroup g;
  g.type = readInt(get(e, "type"));
  g.title = readText(firstPresent(e, {QStringLiteral("title"), QStringLiteral("name")}));
  const QString logo = readText(firstPresent(
      e, {QStringLiteral("image"), QStringLiteral("logo"), QStringLiteral("logoUrl")}));
  // Each object node gets the group's image or logo as its default logo and the group title as its
  // region; non-object entries are skipped.
  const QJsonValue nodes = nestedNodes(e);
  if (nodes.isArray()) {
    for (const QJsonValue& n : nodes.toArray()) {
      if (n.isObject()) g.nodes.append(Node::fromJson(n, logo, g.title));
    }
  }
  return g;
}

QList<NodeGroup> parseNodeGroups(const QJsonValue& payload) {
  QJsonValue list = payload;
  if (payload.isObject()) {
    list = firstPresent(payload, {QStringLiteral("node_list"), QStringLiteral("list"),
                                  QStringLiteral("nodes"), QStringLiteral("regions")});
  }
  QList<NodeGroup> out;
  // An empty array yields no groups at all, not an empty flat group.
  if (!list.isArray() || list.toArray().isEmpty()) return out;
  const QJsonArray elements = list.toArray();
  bool grouped = false;
  // One element with a nested node array is enough to treat every element as a group; elements
  // without one become groups with no nodes.
  for (const QJsonValue& e : elements)
    grouped = grouped || (e.isObject() && nestedNodes(e).isArray());
  if (grouped) {
    for (const QJsonValue& e : elements) {
      if (e.isObject()) out.append(NodeGroup::fromJson(e));
    }
    return out;
  }
  // Otherwise each object element is a node of one synthetic group of type 0, parsed without a
  // group logo or region title.
  NodeGroup flat;
  flat.type = 0;
  flat.title = QStringLiteral("普通线路");
  for (const QJsonValue& e : elements) {
    if (e.isObject()) flat.nodes.append(Node::fromJson(e));
  }
  out.append(flat);
  return out;
}

DefaultNodeInfo DefaultNodeInfo::fromJson(const QJsonValue& payload) {
  requireObject(payload, "DefaultNodeInfo");
  DefaultNodeInfo info;
  const QJsonValue node = get(payload, "default_node");
  // A missing or non-object default_node leaves the member as it was default-constructed.
  if (node.isObject()) info.default_node = Node::fromJson(node);
  return info;
}

// ---- NodeConfig ----

NodeConfig NodeConfig::fromJson(const QJsonValue& p) {
  requireObject(p, "NodeConfig");
  NodeConfig c;
  c.config = readText(get(p, "config"));
  c.ovpn_cfg = readText(get(p, "ovpn_cfg"));
  c.protocol_type = readText(get(p, "protocol_type")).trimmed();
  // A blank protocol is taken as OpenVPN.
  if (c.protocol_type.isEmpty()) c.protocol_type = QStringLiteral("openvpn");
  const QJsonValue subscribe = get(p, "subscribe");
  // Only body_base64 is read, and only when subscribe is an object.
  if (subscribe.isObject()) c.subscribe_body = readText(get(subscribe, "body_base64"));
  c.node_id = readInt(get(p, "node_id"));
  c.selected_node_id = readInt(get(p, "selected_node_id"));
  c.switched = readFlag(get(p, "switched"));
  return c;
}

bool NodeConfig::isSingBox() const { return protocol_type == QLatin1String("v2ray_subscribe"); }

QString NodeConfig::openVpnProfileText() const {
  // config is preferred over ovpn_cfg; blank means whitespace-only, but the text returned is
  // untrimmed.
  if (!config.trimmed().isEmpty()) return config;
  if (!ovpn_cfg.trimmed().isEmpty()) return ovpn_cfg;
  return {};
}

qint64 NodeConfig::effectiveNodeId(qint64 requestedNodeId) const {
  // Ids from the server, when at least 1, override the requested one: selected 0 and node 12 give
  // 12; both 0 give the request.
  if (selected_node_id >= 1) return selected_node_id;
  if (node_id >= 1) return node_id;
  return requestedNodeId;
}

// ---- Order ----

int orderStatusNumber(const QJsonValue& v) {
  const qint64 n = readInt(v, 0);
  // Positive numbers are kept, capped at 2^30; anything else is matched as lower-cased text, so
  // "Paid" gives 2 and an unknown word gives 0, which statusWord shows as unknown.
  if (n > 0) return static_cast<int>(std::min<qint64>(n, 1 << 30));
  const QString t = readPlainText(v).trimmed().toLower();
  if (t == QLatin1String("pending") || t == QLatin1String("unpaid") ||
      t == QLatin1String("created"))
    return 1;
  if (t == QLatin1String("paid") || t == QLatin1String("success") ||
      t == QLatin1String("completed"))
    return 2;
  if (t == QLatin1String("refunded") || t == QLatin1String("refund")) return 3;
  if (t == QLatin1String("cancelled") || t == QLatin1String("canceled") ||
      t == QLatin1String("failed") || t == QLatin1String("closed"))
    return 4;
  return 0;
}

QString payTypeWord(const QString& payType) {
  if (payType == QLatin1String("alipay")) return QStringLiteral("支付宝");
  if (payType == QLatin1String("wxpay") || payType == QLatin1String("wechat"))
    return QStringLiteral("微信");
  // An empty pay type shows "--"; unknown types show as sent.
  return payType.isEmpty() ? QStringLiteral("--") : payType;
}

Order Order::fromJson(const QJsonValue& p) {
  Order o;
  // A non-object gives a default order instead of throwing.
  if (!p.isObject()) return o;
  const QString orderId = readPlainText(get(p, "order_id"));
  // order_id falls back to id, while order_no takes the first non-empty of order_no, order_id and
  // id.
  o.order_id = !orderId.isEmpty() ? orderId : readPlainText(get(p, "id"));
  o.order_no = firstNonEmpty({get(p, "order_no"), get(p, "order_id"), get(p, "id")});
  const QJsonValue info = get(p, "product_info");
  o.product_name = firstNonEmpty({get(p, "product_name"), get(p, "title"), get(info, "title")});
  const double amount = readReal(get(p, "amount"));
  // A missing or zero amount falls back to the product's discounted price when product_info is an
  // object.
  o.amount =
      amount > 0 ? amount : (info.isObject() ? readReal(get(info, "discounted_price")) : 0.0);
  o.status =
      orderStatusNumber(firstPresent(p, {QStringLiteral("status"), QStringLiteral("pay_status")}));
  o.created_at = firstNonEmpty({get(p, "created_at"), get(p, "create_time")});
  o.pay_type = readPlainText(get(p, "pay_type"));
  o.paid_at = readPlainText(get(p, "paid_at"));
  return o;
}

QList<Order> Order::listFromJson(const QJsonValue& payload) {
  QList<Order> out;
  for (const QJsonValue& e : listPayload(payload)) out.append(fromJson(e));
  return out;
}

QString Order::statusWord() const {
  switch (status) {
    case 1:
      return QStringLiteral("待支付");
    case 2:
      return QStringLiteral("已支付");
    case 3:
      return QStringLiteral("已退款");
    case 4:
      return QStringLiteral("已取消");
    default:
      return QStringLiteral("未知状态");
  }
}

QString Order::amountText() const {
  return amount > 0 ? QStringLiteral("￥") + formatPrice(amount) : QStringLiteral("￥0");
}

QString Order::payTypeText() const { return payTypeWord(pay_type); }

OrderPayment OrderPayment::fromJson(const QJsonValue& p) {
  requireObject(p, "OrderPayment");
  return OrderPayment{readText(get(p, "order_id")), readText(get(p, "pay_info"))};
}

OrderStatus OrderStatus::fromJson(const QJsonValue& p) {
  requireObject(p, "OrderStatus");
  return OrderStatus{readText(get(p, "status"))};
}

QList<PayChannel> PayChannel::listFromJson(const QJsonValue& p) {
  requireObject(p, "PayChannel list");
  QList<PayChannel> out;
  const QJsonValue channels = get(p, "channels");
  // Each channel takes the first non-blank entry of supported_methods as its pay type; channels
  // without one are dropped, and a missing name gets a label from the pay type.
  if (channels.isArray()) {
    for (const QJsonValue& e : channels.toArray()) {
      QString payType;
      const QJsonValue methods = get(e, "supported_methods");
      if (methods.isArray()) {
        for (const QJsonValue& m : methods.toArray()) {
          const QString t = readText(m).trimmed();
          if (!t.isEmpty()) {
            payType = t;
            break;
          }
        }
      }
      if (payType.isEmpty()) continue;
      PayChannel c;
      c.pay_type = payType;
      c.channel_id = readInt(get(e, "id"));
      c.label = readText(get(e, "name"));
      if (c.label.isEmpty()) {
        if (payType == QLatin1String("alipay"))
          c.label = QStringLiteral("支付宝");
        else if (payType == QLatin1String("wxpay") || payType == QLatin1String("wechat"))
          c.label = QStringLiteral("微信");
        else
          c.label = payType;
      }
      out.append(c);
    }
  }
  // pay_options is read only when no channel survived.
  if (!out.isEmpty()) return out;
  const QJsonValue options = get(p, "pay_options");
  if (options.isArray()) {
    for (const QJsonValue& e : options.toArray()) {
      if (!e.isObject()) continue;
      PayChannel c;
      // These entries are kept as sent, even with an empty pay type or label.
      c.channel_id = readInt(get(e, "channel_id"));
      c.pay_type = readText(get(e, "pay_type"));
      c.label = readText(get(e, "label"));
      out.append(c);
    }
  }
  return out;
}

// ---- DeviceRecord ----

DeviceRecord DeviceRecord::fromJson(const QJsonValue& e) {
  DeviceRecord d;
  d.uuid = readPlainText(get(e, "uuid"));
  d.brand = readPlainText(get(e, "brand"));
  d.oem = readPlainText(get(e, "oem"));
  d.create_time = readInt(get(e, "create_time"));
  d.version = readInt(get(e, "version"));
  d.ip = readPlainText(get(e, "ip"));
  return d;
}

QList<DeviceRecord> DeviceRecord::listFromJson(const QJsonValue& payload) {
  QList<DeviceRecord> out;
  for (const QJsonValue& e : listPayload(payload)) out.append(fromJson(e));
  return out;
}

QString DeviceRecord::name() const {
  for (const QString* s : {&brand, &oem, &uuid}) {
    if (!s->trimmed().isEmpty()) return s->trimmed();
  }
  return QStringLiteral("未知设备");
}

QString DeviceRecord::timeText() const {
  if (create_time < 1) return {};
  // A value below 10000000000 is taken as seconds and multiplied by 1000; larger values are taken
  // as milliseconds.
  const qint64 ms = create_time < 10000000000LL ? create_time * 1000 : create_time;
  return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(
      QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString DeviceRecord::detailLine() const {
  QStringList items;
  if (!oem.trimmed().isEmpty()) items << oem.trimmed();
  if (!ip.trimmed().isEmpty()) items << ip.trimmed();
  // A version of 0 or less is left out, like blank oem and ip.
  if (version > 0) items << QStringLiteral("v") + QString::number(version);
  const QString t = timeText();
  if (!t.isEmpty()) items << t;
  return items.join(kDot);
}

bool DeviceRecord::isCurrent(const QString& deviceUuid) const {
  // Both sides are trimmed before comparing.
  return uuid.trimmed() == deviceUuid.trimmed();
}

// ---- ShareInfo, SignInfo, VersionInfo, notice ----

ShareInfo ShareInfo::fromJson(const QJsonValue& p) {
  ShareInfo s;
  s.invite_code = readPlainText(get(p, "invite_code"));
  s.share_url = readPlainText(get(p, "share_url"));
  s.promotion_label = readPlainText(get(p, "promotion_label"));
  s.promotion_introduce = readPlainText(get(p, "promotion_introduce"));
  s.invite_gift_duration = readInt(get(p, "invite_gift_duration"));
  return s;
}

SignInfo SignInfo::fromJson(const QJsonValue& p) {
  SignInfo s;
  s.signed_ = readInt(get(p, "signed"));
  s.duration = readInt(get(p, "duration"));
  return s;
}

VersionInfo VersionInfo::fromJson(const QJsonValue& p) {
  VersionInfo v;
  v.version = readPlainText(get(p, "version"));
  v.download_url = readPlainText(get(p, "download_url"));
  v.force_update = readFlag(get(p, "force_update"));
  return v;
}

QString noticeText(const QJsonValue& payload) {
  // Strings are trimmed; arrays are flattened recursively with empty parts dropped and joined by
  // six spaces.
  if (payload.isString()) return payload.toString().trimmed();
  if (payload.isArray()) {
    QStringList parts;
    for (const QJsonValue& e : payload.toArray()) {
      const QString t = noticeText(e);
      if (!t.isEmpty()) parts << t;
    }
    return parts.join(QStringLiteral("      "));
  }
  if (payload.isObject()) {
    const QJsonValue list = firstPresent(
        payload, {QStringLiteral("list"), QStringLiteral("records"), QStringLiteral("data")});
    // A wrapped list is read as an array; otherwise the first non-empty of title, content,
    // announcement and notice is used.
    if (list.isArray()) return noticeText(list);
    return firstNonEmpty({get(payload, "title"), get(payload, "content"),
                          get(payload, "announcement"), get(payload, "notice")});
  }
  // Numbers, booleans and null give empty text.
  return {};
}

}  // namespace tavrix::client
