/*
 * Connects two endpoints, host (side 0) and app (side 1), through one shared Core. A message sent
 * from one side is queued onto the UI thread and handed to the handler the other side installed
 * for that channel. Each delivery wraps a shared State in a BinaryReply; the first answer is
 * queued back to the sender's reply handler, and a reply dropped unanswered answers with an empty
 * message. Core's mutex guards the handler tables, the context and the availability flag. After
 * Shutdown clears that flag, sends, installs and answers are discarded.
 */
#include "engine/binary_messenger.h"

#include <QMetaObject>
#include <QObject>
#include <QtGlobal>
#include <atomic>
#include <map>
#include <mutex>

namespace tavrix::engine {

struct MessengerHub::Core {
  // Recursive so a thread holding it through Lock() can still call SetMessageHandler,
  // RemoveMessageHandler or Post without deadlocking.
  mutable std::recursive_mutex mutex;
  std::atomic<bool> available{true};
  // Lives on the UI thread; queued deliveries target it, so deleting it at
  // shutdown discards everything still queued.
  QObject* context = nullptr;
  struct Installed {
    BinaryMessageHandler handler;
    const void* owner = nullptr;
  };
  // Indexed by endpoint side: [0] holds the host's handlers, [1] the app's.
  std::map<std::string, Installed> handlers[2];

  // Queues `fn` on the UI thread unless the messenger is gone. Any thread.
  template <typename Fn>
  bool Post(Fn&& fn) {
    std::lock_guard lock(mutex);
    // Checked and queued under one lock so Shutdown cannot delete the context in between; after
    // Shutdown, fn is dropped and false returned.
    if (!available || context == nullptr) return false;
    QMetaObject::invokeMethod(context, std::forward<Fn>(fn), Qt::QueuedConnection);
    return true;
  }
};

struct BinaryReply::State {
  std::weak_ptr<MessengerHub::Core> core;
  BinaryReplyHandler onReply;
  std::atomic<bool> answered{false};

  void Answer(ByteMessage reply) {
    if (answered.exchange(true)) {
      qWarning("engine: a channel message was answered more than once; extra answer dropped");
      return;
    }
    auto strong = core.lock();
    // The hub is gone, so the answer is discarded; a sender that gave no reply handler also gets
    // nothing.
    if (!strong) return;
    if (!onReply) return;
    strong->Post([handler = onReply, bytes = std::move(reply)] { handler(bytes); });
  }

  ~State() {
    // An unanswered reply still answers once, with an empty message, which DecodeEnvelope reads as
    // not implemented.
    if (!answered.load()) {
      qWarning("engine: a channel message was dropped without an answer");
      Answer({});
    }
  }
};

void BinaryReply::operator()(ByteMessage reply) const {
  if (state_) state_->Answer(std::move(reply));
}

class MessengerHub::Endpoint : public BinaryMessenger {
 public:
  Endpoint(std::shared_ptr<Core> core, int side) : core_(std::move(core)), side_(side) {}

  void Send(const std::string& channel, ByteMessage message, BinaryReplyHandler onReply) override {
    // Host (0) sends to app (1), app to host.
    const int target = 1 - side_;
    std::weak_ptr<Core> weak = core_;
    core_->Post([weak, target, channel, message = std::move(message),
                 onReply = std::move(onReply)]() mutable {
      // The handler is looked up at delivery time, so one installed after Send but before delivery
      // still receives the message.
      auto core = weak.lock();
      if (!core) return;
      BinaryMessageHandler handler;
      {
        std::lock_guard lock(core->mutex);
        if (!core->available) return;
        auto it = core->handlers[target].find(channel);
        // Copied out so it runs outside the lock and survives being replaced or removed while it
        // runs.
        if (it != core->handlers[target].end()) handler = it->second.handler;
      }
      auto state = std::make_shared<BinaryReply::State>();
      state->core = weak;
      state->onReply = std::move(onReply);
      BinaryReply reply = MessengerHub::MakeReply(std::move(state));
      // No handler on that channel: answer at once with an empty message.
      if (!handler) {
        reply({});
        return;
      }
      handler(message, std::move(reply));
    });
  }

  using BinaryMessenger::SetMessageHandler;
  void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler,
                         const void* owner) override {
    Core::Installed dropped;  // destroyed outside the lock: it may hold replies
    std::lock_guard lock(core_->mutex);
    if (!core_->available) return;
    auto& slot = core_->handlers[side_][channel];
    // An empty new handler leaves the slot empty and the entry is erased, so installing {} removes
    // the channel; the owner is not compared here.
    dropped = std::exchange(slot, Core::Installed{std::move(handler), owner});
    if (!slot.handler) core_->handlers[side_].erase(channel);
  }

  void RemoveMessageHandler(const std::string& channel, const void* owner) override {
    Core::Installed dropped;
    std::lock_guard lock(core_->mutex);
    auto it = core_->handlers[side_].find(channel);
    // Only the owner of the current handler may remove it, so a channel destroyed after another
    // replaced its handler leaves the newer one in place.
    if (it == core_->handlers[side_].end() || it->second.owner != owner) return;
    dropped = std::move(it->second);
    core_->handlers[side_].erase(it);
  }

  void Lock() override { core_->mutex.lock(); }
  void Unlock() override { core_->mutex.unlock(); }
  bool IsAvailable() const override { return core_->available; }

 private:
  std::shared_ptr<Core> core_;
  int side_;
};

// Shares ownership when the messenger is held by a shared_ptr; otherwise shared_ stays empty and
// only the raw pointer is kept.
MessengerHandle::MessengerHandle(BinaryMessenger* messenger)
    : shared_(messenger != nullptr ? messenger->weak_from_this().lock() : nullptr),
      raw_(messenger) {}

MessengerHandle::MessengerHandle(std::shared_ptr<BinaryMessenger> messenger)
    : shared_(std::move(messenger)), raw_(shared_.get()) {}

MessengerHub::MessengerHub() : core_(std::make_shared<Core>()) {
  // A QObject takes the affinity of the thread that creates it, so the hub must be built on the UI
  // thread for queued deliveries to run there.
  core_->context = new QObject();
  host_ = std::make_shared<Endpoint>(core_, 0);
  app_ = std::make_shared<Endpoint>(core_, 1);
}

MessengerHub::~MessengerHub() { Shutdown(); }

BinaryMessenger* MessengerHub::host() { return host_.get(); }
BinaryMessenger* MessengerHub::app() { return app_.get(); }
MessengerHandle MessengerHub::hostHandle() { return MessengerHandle(host_); }
MessengerHandle MessengerHub::appHandle() { return MessengerHandle(app_); }

BinaryReply MessengerHub::MakeReply(std::shared_ptr<BinaryReply::State> state) {
  return BinaryReply(std::move(state));
}

void MessengerHub::Shutdown() {
  QObject* context = nullptr;
  std::map<std::string, Core::Installed> dropped[2];
  {
    std::lock_guard lock(core_->mutex);
    // A second Shutdown, such as the destructor's, does nothing.
    if (!core_->available) return;
    core_->available = false;
    context = std::exchange(core_->context, nullptr);
    dropped[0].swap(core_->handlers[0]);
    dropped[1].swap(core_->handlers[1]);
  }
  // Handlers and the context go outside the lock: their captures may hold
  // replies whose destruction takes the lock again.
  delete context;
}

}  // namespace tavrix::engine
