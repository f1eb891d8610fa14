// The client's end of the "korvel_vpn" channel to the desktop host: "prepare",
// "start", "stop" and the periodic "status" poll. It keeps the last status and
// message the host reported and turns every status it learns into one
// statusEvent, in the order learnt.
#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/clock.h"
#include "core/vpn_engine.h"
#include "core/vpn_status.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

namespace tavrix::client {

struct VpnStartRequest {
  VpnEngine engine = VpnEngine::openVpn;
  QString config;    // the OpenVPN profile or the sing-box document
  QString protocol;  // label sent as "protocol"
};

// Only OpenVPN starts carry credentials.
struct VpnCredentials {
  QString username;
  QString password;
};

// A call the host answered with an error. what() is the host's message (the
// code when the host gave none), so classifying it reads the host's words.
class VpnChannelError : public std::runtime_error {
 public:
  VpnChannelError(std::string code, const std::string& text)
      : std::runtime_error(text), code_(std::move(code)) {}
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};

class VpnChannel : public QObject {
  Q_OBJECT
 public:
  struct Options {
    std::chrono::milliseconds pollInterval{3000};
    Clock* clock = nullptr;  // the poll's timer; null: the system's
  };

  explicit VpnChannel(engine::MessengerHandle messenger, QObject* parent = nullptr);
  VpnChannel(engine::MessengerHandle messenger, Options options, QObject* parent = nullptr);

  // Installs the handler for the host's calls and starts the poll.
  void initialise();

  // A host without "prepare" answers "not implemented", which is no failure.
  QCoro::Task<> prepare();
  QCoro::Task<> start(VpnStartRequest request, std::optional<VpnCredentials> credentials,
                      Node node);
  QCoro::Task<> stop();
  // One tick of the poll; skipped while a poll is in flight, nothing runs, an
  // attempt is still preparing, or a start or stop is in flight (the service
  // would only report the state before that command).
  QCoro::Task<> poll();
  // The poll rests while the machine sleeps: an answer to a poll already out
  // is dropped, and resuming counts failures afresh.
  void pausePoll();
  void resumePoll();
  bool pollPaused() const { return pollPaused_; }
  // One "status" call whose answer is returned, not applied: the status the
  // reply names, nothing when it names none. A failure propagates.
  QCoro::Task<std::optional<VpnStatus>> queryStatus();

  // Asks the host once which engines the service finds. A host or service
  // that does not know the question (or cannot be asked) leaves both.
  QCoro::Task<> loadEngines();
  const QList<VpnEngine>& installedEngines() const { return installedEngines_; }

  VpnStatus lastStatus() const { return lastStatus_; }
  const QString& lastMessage() const { return lastMessage_; }
  int pollFailures() const { return pollFailures_; }

  // The argument map of "start", in the order the host reads it.
  static engine::EncodableMap startArguments(const VpnStartRequest& request,
                                             const std::optional<VpnCredentials>& credentials,
                                             const Node& node);

 Q_SIGNALS:
  // One per status set on the channel, also when it did not change.
  void statusEvent(tavrix::client::Vpn::Status status);
  // The host named the installed engines.
  void enginesChanged();

 private:
  QCoro::Task<engine::EncodableValue> call(std::string method, engine::EncodableValue arguments);
  // A call that changes the engine ("start", "stop"); the poll waits for it.
  QCoro::Task<engine::EncodableValue> command(std::string method, engine::EncodableValue arguments);
  void setStatus(VpnStatus status);
  bool applyReply(const engine::EncodableValue& reply);
  void onHostCall(const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result);

  engine::MethodChannel channel_;
  std::unique_ptr<ClockTimer> pollTimer_;
  VpnStatus lastStatus_ = VpnStatus::disconnected;
  QList<VpnEngine> installedEngines_{VpnEngine::openVpn, VpnEngine::singBox};
  QString lastMessage_;
  bool polling_ = false;
  bool pollPaused_ = false;
  int pollFailures_ = 0;
  int commandsInFlight_ = 0;  // "start" and "stop" calls awaiting their reply
  // Counts every status set; an answer to a poll sent before the latest
  // change is stale and dropped.
  quint64 statusSeq_ = 0;
};

}  // namespace tavrix::client
