/*
 * Drives the host's VPN service over one method channel and tracks its status. Prepare, start,
 * stop and the engine lookup are outbound calls, and the host also pushes statusChanged calls.
 * While a connection is up, a timer polls the status. Every status change goes through setStatus,
 * which bumps a sequence number so that a poll answer in flight during a change is recognised as
 * stale. Commands count as in flight while awaited, and polling is skipped during them.
 * initialise() must run before host calls are handled or polling starts.
 */
#include "host_link/vpn_channel.h"

#include <QPointer>
#include <QStringList>
#include <exception>

#include "core/app_logger.h"
#include "core/async.h"
#include "core/uncaught_errors.h"
#include "tavrix/host_contract.h"

namespace tavrix::client {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
namespace vpn = contract::vpn;

std::string utf8(const QString& text) { return text.toStdString(); }

// The text form of a value the host sent: "" for null, numbers and booleans
// written out. A list or map is no status name, so it only needs to be non-empty.
QString valueText(const EncodableValue& value) {
  if (const auto* text = value.GetIf<std::string>()) return QString::fromStdString(*text);
  if (const auto* flag = value.GetIf<bool>())
    return *flag ? QStringLiteral("true") : QStringLiteral("false");
  if (const auto number = value.IntegerValue()) return QString::number(*number);
  if (const auto* real = value.GetIf<double>()) return QString::number(*real);
  if (value.Holds<engine::EncodableList>()) return QStringLiteral("[...]");
  if (value.Holds<EncodableMap>()) return QStringLiteral("{...}");
  return {};
}

QString memberText(const EncodableMap& map, const char* key) {
  const auto it = map.find(key);
  // A missing key and a null member both yield an empty string, which callers treat as no status.
  return it == map.end() ? QString() : valueText(it->second);
}

}  // namespace

VpnChannel::VpnChannel(engine::MessengerHandle messenger, QObject* parent)
    : VpnChannel(std::move(messenger), Options{}, parent) {}

VpnChannel::VpnChannel(engine::MessengerHandle messenger, Options options, QObject* parent)
    : QObject(parent), channel_(std::move(messenger), vpn::kChannel) {
  // An injected clock replaces the system one, so poll timing can be controlled from outside. The
  // timer is created here but not started.
  pollTimer_ = (options.clock ? *options.clock : Clock::system()).timer();
  pollTimer_->setInterval(options.pollInterval);
  // Each tick starts a detached poll, and poll() itself decides whether anything is sent.
  QObject::connect(pollTimer_.get(), &ClockTimer::timeout, this, [this] { spawnDetached(poll()); });
}

void VpnChannel::initialise() {
  channel_.SetMethodCallHandler(
      [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        onHostCall(call, std::move(result));
      });
  // Polling starts only here, after the handler for host calls is in place.
  pollTimer_->start();
}

void VpnChannel::setStatus(VpnStatus status) {
  // Every status write, even a repeat of the same status, advances the sequence and emits
  // statusEvent.
  ++statusSeq_;
  lastStatus_ = status;
  Q_EMIT statusEvent(status);
}

bool VpnChannel::applyReply(const EncodableValue& reply) {
  const auto* map = reply.GetIf<EncodableMap>();
  const QString status = map ? memberText(*map, vpn::kStatusKey) : QString();
  // A reply without a usable status name changes nothing, not even the kept message. It returns
  // false so that callers can fall back.
  if (status.isEmpty()) return false;
  lastMessage_ = memberText(*map, vpn::kMessageKey);
  setStatus(statusFromName(status));
  return true;
}

void VpnChannel::onHostCall(const engine::MethodCall& call,
                            std::unique_ptr<engine::MethodResult> result) {
  if (call.method != vpn::kStatusChanged) {
    result->NotImplemented();
    return;
  }
  QString status;
  // A map argument carries the status and an optional message, and an empty message keeps the
  // previous one. Any other argument, such as a bare string, is read as the status itself.
  if (const auto* map = call.arguments.GetIf<EncodableMap>()) {
    status = memberText(*map, vpn::kStatusKey);
    const QString message = memberText(*map, vpn::kMessageKey);
    if (!message.isEmpty()) lastMessage_ = message;
  } else {
    status = valueText(call.arguments);
  }
  // Success is sent before the status is applied, and even an empty status name is passed on to
  // statusFromName.
  result->Success();
  setStatus(statusFromName(status));
}

QCoro::Task<EncodableValue> VpnChannel::call(std::string method, EncodableValue arguments) {
  const engine::MethodReply reply = co_await channel_.invokeMethod(method, std::move(arguments));
  // An error answer becomes VpnChannelError, with the code reused as the message when the message
  // is empty. Other replies are left to ValueOrThrow.
  if (reply.IsError())
    throw VpnChannelError(reply.code, reply.message.empty() ? reply.code : reply.message);
  co_return engine::ValueOrThrow(reply, method);
}

QCoro::Task<> VpnChannel::prepare() {
  // The preparing status is set before the call and is not replaced when the call returns, so
  // poll() keeps skipping until another status is set.
  setStatus(VpnStatus::preparing);
  try {
    std::string method = vpn::kPrepare;
    EncodableValue none;
    co_await call(std::move(method), std::move(none));
  } catch (const engine::MethodNotImplemented&) {
    // Hosts without a permission step answer this way.
  }
}

EncodableMap VpnChannel::startArguments(const VpnStartRequest& request,
                                        const std::optional<VpnCredentials>& credentials,
                                        const Node& node) {
  // Without credentials, username and password are sent as empty strings rather than omitted. The
  // node id is sent as a 64-bit integer.
  EncodableMap args{
      {vpn::kEngineKey, utf8(wireValue(request.engine))},
      {vpn::kConfigKey, utf8(request.config)},
      {vpn::kProtocolKey, utf8(request.protocol)},
      {vpn::kUsernameKey, credentials ? utf8(credentials->username) : std::string()},
      {vpn::kPasswordKey, credentials ? utf8(credentials->password) : std::string()},
      {vpn::kNodeIdKey, static_cast<std::int64_t>(node.id)},
      {vpn::kNodeNameKey, utf8(node.name)},
  };
  // The OpenVPN engine gets the same config text a second time under its own key, besides the
  // generic config key.
  if (request.engine == VpnEngine::openVpn) args.emplace(vpn::kOvpnKey, utf8(request.config));
  return args;
}

QCoro::Task<> VpnChannel::loadEngines() {
  // The QPointer lets the coroutine notice that the channel was destroyed while the call was
  // awaited.
  QPointer self(this);
  std::optional<EncodableValue> reply;
  try {
    std::string method = vpn::kEngines;
    EncodableValue none;
    reply = co_await call(std::move(method), std::move(none));
  } catch (const engine::MethodNotImplemented&) {
    AppLogger::info(QStringLiteral("The host cannot name its engines; both count as installed"));
  } catch (const std::exception& error) {
    // An older service answers "Unknown VPN command: engines".
    AppLogger::warn(QStringLiteral("Engine lookup failed, both count as installed: %1")
                        .arg(QString::fromStdString(error.what())));
  }
  // Any failure leaves reply empty, and a reply that is not a list is treated the same way:
  // installedEngines_ keeps its previous value and enginesChanged is not emitted.
  const auto* names = reply ? reply->GetIf<engine::EncodableList>() : nullptr;
  if (!self || names == nullptr) co_return;
  QList<VpnEngine> engines;
  QStringList seen;
  // Unknown names are only logged, and a name listed twice is appended twice.
  for (const EncodableValue& name : *names) {
    const QString text = valueText(name);
    if (text == wireValue(VpnEngine::openVpn)) engines.append(VpnEngine::openVpn);
    if (text == wireValue(VpnEngine::singBox)) engines.append(VpnEngine::singBox);
    seen.append(text);
  }
  AppLogger::info(QStringLiteral("Installed engines: [%1]").arg(seen.join(QLatin1Char(' '))));
  installedEngines_ = engines;
  Q_EMIT enginesChanged();
}

QCoro::Task<EncodableValue> VpnChannel::command(std::string method, EncodableValue arguments) {
  QPointer self(this);
  // The counter rises before the call and falls after it, whether the call succeeded or threw. The
  // exception is held and rethrown only after the decrement, so a failed command cannot leave
  // polling blocked.
  ++commandsInFlight_;
  std::optional<EncodableValue> reply;
  std::exception_ptr failure;
  try {
    reply = co_await call(std::move(method), std::move(arguments));
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) --commandsInFlight_;
  if (failure) std::rethrow_exception(failure);
  co_return std::move(*reply);
}

QCoro::Task<> VpnChannel::start(VpnStartRequest request, std::optional<VpnCredentials> credentials,
                                Node node) {
  // connecting is set before the call, and a reply that names no status leaves it in place.
  setStatus(VpnStatus::connecting);
  EncodableValue args = startArguments(request, credentials, node);
  QPointer self(this);
  const EncodableValue reply = co_await command(vpn::kStart, std::move(args));
  if (self) applyReply(reply);
}

QCoro::Task<> VpnChannel::stop() {
  setStatus(VpnStatus::disconnecting);
  QPointer self(this);
  const EncodableValue reply = co_await command(vpn::kStop, EncodableValue());
  // Unlike start, stop falls back to disconnected when the reply names no status.
  if (self && !applyReply(reply)) setStatus(VpnStatus::disconnected);
}

void VpnChannel::pausePoll() {
  // While paused, poll() returns at once. resumePoll also clears the failure count, so losses
  // before the pause do not add to later ones.
  pollPaused_ = true;
  // Makes the answer of a poll in flight stale.
  ++statusSeq_;
}

void VpnChannel::resumePoll() {
  pollPaused_ = false;
  pollFailures_ = 0;
}

QCoro::Task<std::optional<VpnStatus>> VpnChannel::queryStatus() {
  std::string method = vpn::kStatus;
  EncodableValue none;
  const EncodableValue reply = co_await call(std::move(method), std::move(none));
  const auto* map = reply.GetIf<EncodableMap>();
  const QString status = map ? memberText(*map, vpn::kStatusKey) : QString();
  if (status.isEmpty()) co_return std::nullopt;
  co_return statusFromName(status);
}

QCoro::Task<> VpnChannel::poll() {
  // There is no poll while one is already out, while paused, in a state with nothing to watch
  // (disconnected, error, preparing), or while a command is awaited.
  if (polling_ || pollPaused_ || lastStatus_ == VpnStatus::disconnected ||
      lastStatus_ == VpnStatus::error || lastStatus_ == VpnStatus::preparing ||
      commandsInFlight_ > 0)
    co_return;
  polling_ = true;
  // This is the sequence at send time; any setStatus or pausePoll before the answer arrives makes
  // it differ.
  const quint64 sentAt = statusSeq_;
  QPointer self(this);
  std::optional<EncodableValue> reply;
  QString failure;
  try {
    std::string method = vpn::kStatus;
    EncodableValue none;
    reply = co_await call(std::move(method), std::move(none));
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  if (!self) co_return;
  polling_ = false;
  // The status moved on (a start, a stop, a host call) while the poll was
  // out: its answer describes the past and neither applies nor counts.
  if (sentAt != statusSeq_ || commandsInFlight_ > 0) co_return;
  if (reply) {
    pollFailures_ = 0;
    const auto* map = reply->GetIf<EncodableMap>();
    const QString status = map ? memberText(*map, vpn::kStatusKey) : QString();
    // While reconnecting, each new attempt the service counts is news too.
    const VpnStatus polled = statusFromName(status);
    // Only an answer that differs is applied: a new status, or, while reconnecting, a new message.
    // An identical answer emits nothing.
    if (polled != lastStatus_ ||
        (polled == VpnStatus::reconnecting && memberText(*map, vpn::kMessageKey) != lastMessage_)) {
      applyReply(*reply);
    }
    co_return;
  }
  ++pollFailures_;
  // One or two lost answers are normal while the service is busy with a start.
  if (pollFailures_ > 2 && lastStatus_ == VpnStatus::connected) {
    // The errorText of the last failure is appended to the message reported with the error status.
    lastMessage_ = QStringLiteral("VPN service status unavailable: ") + failure;
    setStatus(VpnStatus::error);
  }
}

}  // namespace tavrix::client
