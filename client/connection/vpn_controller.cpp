/*
 * Runs VPN connect attempts and keeps the visible connection state. connect walks one attempt
 * through plan check, permission, node config, engine text, credentials and smart routing to the
 * channel's start, updating the state at each step and ending refusals and failures in an error
 * state through failAttempt. The channel's status events go through decideStatusEvent, and act
 * applies its outcome: flags, timeout, state, reports and signals. A single-shot timer bound to
 * the target node fails an attempt still pending when it fires and stops the channel; disconnect,
 * reconnectAfterSleep and toggleConnection build on connect and the channel's stop.
 */
#include "connection/vpn_controller.h"

#include <QPointer>
#include <stdexcept>

#include "connection/node_config.h"
#include "core/app_logger.h"
#include "core/async.h"
#include "core/uncaught_errors.h"
#include "routing/failure_classification.h"
#include "routing/openvpn_profile.h"

namespace tavrix::client {
namespace {

// A step refused the attempt with a message of its own.
class AttemptRefused : public std::runtime_error {
 public:
  // Its message is shown to the user unchanged, while every other failure is first classified in
  // failConnect.
  explicit AttemptRefused(const QString& message) : std::runtime_error(message.toStdString()) {}
  QString message() const { return QString::fromStdString(what()); }
};

// Turns a raw failure text into the message shown for it, by the shared failure classification.
QString classified(const QString& failure) {
  return QString::fromStdString(classifyFailureMessage(failure.toStdString()));
}

// The node's profile with its credentials directive.
QString openVpnProfile(const QString& configuration) {
  return QString::fromStdString(
      OpenVpnProfileBuilder::ensureAuthUserPass(configuration.toStdString()));
}

}  // namespace

VpnController::VpnController(VpnChannel& channel, NodeCatalog& catalog, AccountSession& session,
                             SmartRouting& routing, ApiClient& api, Options options,
                             QObject* parent)
    : QObject(parent),
      channel_(channel),
      catalog_(catalog),
      session_(session),
      routing_(routing),
      reporter_(api),
      options_(options) {
  // The timer is single-shot: sendStart starts it once per attempt, and either cancelTimeout stops
  // it or it fires once.
  timeoutTimer_.setSingleShot(true);
  QObject::connect(&timeoutTimer_, &QTimer::timeout, this, [this] { onTimeout(); });
  QObject::connect(&channel_, &VpnChannel::statusEvent, this,
                   [this](VpnStatus event) { onStatusEvent(event); });
  // The catalog keeps a pointer to this controller; the destructor sets it back to null.
  catalog_.setConnection(this);
}

VpnController::~VpnController() { catalog_.setConnection(nullptr); }

void VpnController::setState(const VpnState& next) {
  // An equal state is neither logged nor signalled, so repeated identical events emit no
  // stateChanged.
  if (next == state_) return;
  state_ = next;
  AppLogger::info(QStringLiteral("VPN state ") + textForm(state_.status) +
                  QStringLiteral(" message=") + state_.message);
  Q_EMIT stateChanged();
}

// Busy also covers a node switch and reconnecting, which toggleConnection refuses; connect itself
// returns early only on transitional states.
bool VpnController::isBusy() const {
  return catalog_.switching() || isTransition(state_.status) ||
         state_.status == VpnStatus::reconnecting;
}

bool VpnController::isActive() const {
  return isTransition(state_.status) || state_.status == VpnStatus::connected;
}

void VpnController::onStatusEvent(VpnStatus event) {
  // Every decision for a status event comes from decideStatusEvent, given the state, flags, the
  // channel's last message and the current time; act only carries it out.
  act(decideStatusEvent(event, state_, flags_, channel_.lastMessage(),
                        QDateTime::currentDateTime()));
}

void VpnController::act(const EventOutcome& outcome) {
  // Flags are replaced before the state changes, so handlers of stateChanged already see the flags
  // of the new outcome.
  flags_ = outcome.flags;
  if (outcome.cancelTimeout) cancelTimeout();
  setState(outcome.state);
  if (outcome.resultStage) {
    reporter_.reportConnectResult(outcome.node, *outcome.resultStage, outcome.success,
                                  outcome.failureText);
  }
  if (outcome.firstConnected) {
    AppLogger::info(QStringLiteral("VPN connected node=") + nodeLabel(*outcome.node));
    spawnDetached(reporter_.reportNodeInteraction(QStringLiteral("connect"), outcome.node->id));
    Q_EMIT attemptConnected();
  }
  if (outcome.loss == Loss::error)
    reporter_.reportUnexpectedError(*outcome.node, outcome.failureText);
  if (outcome.loss == Loss::disconnect) reporter_.reportUnexpectedDisconnect(*outcome.node);
  if (outcome.loss != Loss::none) Q_EMIT connectionLost(*outcome.node);
}

QCoro::Task<> VpnController::connect(Node node) {
  if (isTransition(state_.status)) co_return;                                        // 1
  AppLogger::info(QStringLiteral("VPN connect requested node=") + nodeLabel(node));  // 2
  beginAttempt(node);                                                                // 3
  // Any await may outlive the controller; after each one self is checked, and the coroutine ends
  // without touching members once it is gone.
  QPointer self(this);
  std::optional<QString> refusal;
  std::optional<QString> failure;
  try {                                                // 4: one guard over every step
    const UserProfile profile = co_await checkPlan();  // 5, 6
    if (!self) co_return;
    co_await preparePermission();  // 7
    if (!self) co_return;
    const NodeConfig config = co_await fetchConfig(node);  // 8
    if (!self) co_return;
    // The node that is started may differ from the one requested: the catalog resolves it with the
    // fetched config, and the state and timeout follow that target.
    PreparedStart start{catalog_.resolveConnectNode(node, config), {}, {}};  // 9
    const QString text = engineText(config);                                 // 10-12
    start.credentials = credentialsFor(profile);                             // 13
    start.request = co_await routeRequest(text);                             // 14, 15
    if (!self) co_return;
    co_await sendStart(std::move(start));  // 16, 17
  } catch (const AttemptRefused& e) {
    refusal = e.message();
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  if (!self) co_return;
  if (refusal) failAttempt(*refusal);
  if (failure) failConnect(node, *failure);  // 18
}

void VpnController::beginAttempt(const Node& node) {
  // Records the requested node and clears the connected time; connectedOnce and the retry counter
  // restart for decideStatusEvent.
  setState(state_.changed(VpnStatus::preparing, QStringLiteral("正在检查账号状态"))
               .withNode(node)
               .withConnectedAt({}));
  flags_.connectedOnce = false;
  flags_.retryCounter = 0;
  reporter_.beginAttempt();
}

QCoro::Task<UserProfile> VpnController::checkPlan() {
  UserProfile profile = co_await session_.refreshProfile();
  // An expired plan ends the attempt as a refusal before any VPN permission is asked for.
  if (!profile.hasValidPlan()) throw AttemptRefused(QStringLiteral("套餐已过期，请先购买套餐"));
  co_return profile;
}

QCoro::Task<> VpnController::preparePermission() {
  setState(state_.changed(VpnStatus::preparing, QStringLiteral("正在准备VPN权限")));
  co_await channel_.prepare();
}

QCoro::Task<NodeConfig> VpnController::fetchConfig(const Node& node) {
  setState(state_.changed(VpnStatus::preparing, QStringLiteral("正在获取节点配置")));
  const qint64 id = node.id;
  NodeConfig config = co_await catalog_.fetchConnectConfig(id);
  co_return config;
}

QString VpnController::engineText(const NodeConfig& config) {
  const VpnEngine engine = engineOf(config);
  // The engine is stored on the reporter here, and credentialsFor and routeRequest read it back
  // from there, so this step must run before them.
  reporter_.setEngine(engine);
  const QString text = engine == VpnEngine::openVpn ? openVpnProfile(configurationText(config))
                                                    : configurationText(config);
  if (!text.isEmpty()) return text;
  // Empty text refuses the attempt, with a separate message when a multi-protocol config could not
  // be turned into text.
  throw AttemptRefused(engine == VpnEngine::singBox
                           ? QStringLiteral("节点的多协议配置无法解析，请切换线路后重试")
                           : QStringLiteral("节点配置为空，请切换线路后重试"));
}

std::optional<VpnCredentials> VpnController::credentialsFor(const UserProfile& profile) {
  // Sing-box needs no credentials; OpenVPN needs the profile id, sent as its decimal text for the
  // user name, and the connect password.
  if (reporter_.attempt().engine == VpnEngine::singBox) return std::nullopt;
  if (!profile.id || profile.connect_password.isEmpty())
    throw AttemptRefused(QStringLiteral("缺少 OpenVPN 用户凭据"));
  setState(state_.changed(VpnStatus::preparing, QStringLiteral("正在加载智能分流")));
  return VpnCredentials{QString::number(*profile.id), profile.connect_password};
}

QCoro::Task<VpnStartRequest> VpnController::routeRequest(QString text) {
  VpnStartRequest request;
  request.engine = reporter_.attempt().engine;
  if (request.engine == VpnEngine::openVpn) {
    // Smart routing rewrites the text for the engine in use; anything it throws reaches connect's
    // single guard.
    request.config = co_await routing_.prepareOpenVpn(std::move(text));
  } else {
    request.config = co_await routing_.prepareSingBox(std::move(text));
  }
  request.protocol = protocolLabel(request.engine, request.config);
  reporter_.setProtocol(request.protocol);
  co_return request;
}

QCoro::Task<> VpnController::sendStart(PreparedStart start) {
  setState(
      state_.changed(VpnStatus::connecting, QStringLiteral("正在连接")).withNode(start.target));
  // The timer starts before the start command is awaited, so a start that never completes still
  // ends in a timeout.
  startTimeout(start.target);
  // The label is taken before the await, since only locals can be used once the controller may be
  // gone.
  const QString target = nodeLabel(start.target);
  QPointer self(this);
  co_await channel_.start(std::move(start.request), std::move(start.credentials), start.target);
  if (self) AppLogger::info(QStringLiteral("VPN start command sent node=") + target);
}

void VpnController::failAttempt(const QString& message) {
  cancelTimeout();
  // Reports against the node held in the state at that moment, then clears node and time, leaving
  // an error state without a node.
  reporter_.reportConnectResult(state_.node, ConnectStage::validationOrRuntime, false, message);
  AppLogger::error(QStringLiteral("VPN state failed message=") + message);
  setState(state_.changed(VpnStatus::error, message).clearingNodeAndTime());
}

void VpnController::failConnect(const Node& requested, const QString& failure) {
  AppLogger::error(QStringLiteral("VPN connect failed node=") + nodeLabel(requested) +
                   QStringLiteral(" error=") + failure);
  reporter_.reportConnectResult(requested, ConnectStage::prepareOrStart, false, failure);
  failAttempt(classified(failure));
}

void VpnController::startTimeout(const Node& target) {
  timeoutTarget_ = target;
  timeoutTimer_.start(options_.connectTimeout);
}

void VpnController::cancelTimeout() {
  timeoutTimer_.stop();
  timeoutTarget_.reset();
}

void VpnController::onTimeout() {
  // A reset target means the attempt already ended or was cancelled, so a late fire does nothing.
  if (!timeoutTarget_) return;
  const Node target = *timeoutTarget_;
  timeoutTarget_.reset();
  const bool pending = state_.status == VpnStatus::preparing ||
                       state_.status == VpnStatus::connecting ||
                       state_.status == VpnStatus::reconnecting;
  // Only an attempt still pending for the same node id is failed; e.g. an attempt already
  // connected, or a new one on another node, is left alone.
  if (!pending || !state_.node || state_.node->id != target.id) return;
  AppLogger::warn(QStringLiteral("VPN connect timeout node=") + nodeLabel(target));
  reporter_.reportConnectResult(target, ConnectStage::connectTimeout, false,
                                QStringLiteral("timeout"));
  // The failure is shown before the stop's own statuses arrive.
  failAttempt(QStringLiteral("连接超时，请切换线路后重试"));
  // The stop runs detached and logs its own failure, as nothing awaits it.
  spawnDetached(stopAfterTimeout());
}

QCoro::Task<> VpnController::stopAfterTimeout() {
  try {
    co_await channel_.stop();
  } catch (...) {
    AppLogger::warn(QStringLiteral("VPN stop after timeout failed error=") +
                    errorText(std::current_exception()));
  }
}

QCoro::Task<> VpnController::disconnect() {
  if (state_.status == VpnStatus::disconnected) co_return;
  cancelTimeout();
  // The node is kept before the state changes so the disconnect report can name it.
  const std::optional<Node> node = state_.node;
  setState(state_.changed(VpnStatus::disconnecting, QStringLiteral("正在断开")));
  // flags_ is what decideStatusEvent receives, so status events caused by this stop see
  // userDisconnecting set.
  flags_.userDisconnecting = true;
  QPointer self(this);
  std::optional<QString> failure;
  try {
    co_await channel_.stop();
    if (!self) co_return;
    AppLogger::info(QStringLiteral("VPN disconnected"));
    if (node) {
      QString action = QStringLiteral("disconnect");
      co_await reporter_.reportNodeInteraction(std::move(action), node->id);
      if (!self) co_return;
    }
    setState(state_.changed(VpnStatus::disconnected, QStringLiteral("已断开"))
                 .clearingNodeAndTime()
                 .withRetryCount(0));
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  if (!self) co_return;
  if (failure) {
    AppLogger::error(QStringLiteral("VPN disconnect failed error=") + *failure);
    // A failed stop ends in the error state with the raw failure text rather than a classified
    // one.
    failAttempt(QStringLiteral("断开失败：") + *failure);
  }
  // Both flags are cleared after success and failure alike; only the early return when the
  // controller is gone skips this.
  flags_.userDisconnecting = false;
  flags_.wasConnected = false;
}

QCoro::Task<> VpnController::reconnectAfterSleep() {
  // Nothing happens during a switch, during a transition or without a remembered node;
  // wasConnected is cleared before connect runs.
  if (catalog_.switching() || isTransition(state_.status) || !state_.node) co_return;
  const Node node = *state_.node;
  AppLogger::info(QStringLiteral("VPN tunnel gone after sleep, reconnecting node=") +
                  nodeLabel(node));
  flags_.wasConnected = false;
  co_await connect(node);
}

QCoro::Task<> VpnController::toggleConnection() {
  // The checks run in this order: busy refuses, an active connection is disconnected, and only an
  // idle controller connects the selected node.
  if (isBusy()) {
    Q_EMIT notice({ConnectionNotice::Kind::Busy});
    co_return;
  }
  if (isActive()) {
    co_await disconnect();
    co_return;
  }
  const std::optional<Node> selected = catalog_.selected();
  if (!selected) {
    Q_EMIT notice({ConnectionNotice::Kind::NoLineSelected});
    co_return;
  }
  co_await connect(*selected);
}

}  // namespace tavrix::client
