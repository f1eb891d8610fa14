// Named channels carrying byte messages between the host and the app, both
// living in this process. Each side sends to the other side's handlers.
//
// Threads: messages and replies are delivered on the UI thread (the thread
// that created the messenger). A reply may be sent from any thread: it takes
// the messenger's lock, tests that the messenger is still available and
// queues the delivery. After Shutdown() replies are dropped without harm.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/standard_method_codec.h"

namespace tavrix::engine {

// Sends the answer to one message. Callable from any thread, at most once
// (later calls are ignored). When every copy is dropped without an answer,
// an empty answer ("not implemented") is sent in its place.
class BinaryReply {
 public:
  BinaryReply() = default;
  void operator()(ByteMessage reply) const;
  explicit operator bool() const { return static_cast<bool>(state_); }

  struct State;

 private:
  friend class MessengerHub;
  explicit BinaryReply(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

using BinaryMessageHandler = std::function<void(const ByteMessage& message, BinaryReply reply)>;
using BinaryReplyHandler = std::function<void(const ByteMessage& reply)>;

class BinaryMessenger : public std::enable_shared_from_this<BinaryMessenger> {
 public:
  virtual ~BinaryMessenger() = default;

  // Queues `message` for the other side's handler of `channel`. `onReply` runs
  // on the UI thread with the answer (empty when no handler is installed).
  virtual void Send(const std::string& channel, ByteMessage message,
                    BinaryReplyHandler onReply = {}) = 0;
  // Installs (or, with an empty handler, removes) this side's handler.
  void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) {
    SetMessageHandler(channel, std::move(handler), nullptr);
  }
  // The same on behalf of `owner`, so that the owner can later remove its own
  // handler without removing one installed after it.
  virtual void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler,
                                 const void* owner) = 0;
  // Removes the handler of `channel` if `owner` installed it.
  virtual void RemoveMessageHandler(const std::string& channel, const void* owner) = 0;

  // The messenger's lock and availability test, for code that must know the
  // engine is still there while it acts from another thread.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual bool IsAvailable() const = 0;
};

// A messenger held in a way that stays safe after its engine is gone: the
// messengers of a MessengerHub are shared, so the handle keeps the object
// alive, and once the hub has shut down alive() is false and sends and
// handler changes do nothing. A messenger that is not shared (a test's own)
// is referred to plainly and must outlive the handle.
class MessengerHandle {
 public:
  MessengerHandle() = default;
  MessengerHandle(BinaryMessenger* messenger);  // NOLINT: implicit by design
  explicit MessengerHandle(std::shared_ptr<BinaryMessenger> messenger);

  BinaryMessenger* get() const { return raw_; }
  BinaryMessenger* operator->() const { return raw_; }
  explicit operator bool() const { return raw_ != nullptr; }
  // True while the engine behind the messenger still delivers messages.
  bool alive() const { return raw_ != nullptr && raw_->IsAvailable(); }

 private:
  std::shared_ptr<BinaryMessenger> shared_;
  BinaryMessenger* raw_ = nullptr;
};

// Owns both ends of the in-process messenger.
class MessengerHub {
 public:
  MessengerHub();
  ~MessengerHub();
  MessengerHub(const MessengerHub&) = delete;
  MessengerHub& operator=(const MessengerHub&) = delete;

  BinaryMessenger* host();
  BinaryMessenger* app();
  // Handles that stay safe to use after the hub is gone.
  MessengerHandle hostHandle();
  MessengerHandle appHandle();

  // Ends delivery: handlers are removed, queued deliveries and later replies
  // are dropped. Must run on the UI thread.
  void Shutdown();

  struct Core;

 private:
  class Endpoint;
  static BinaryReply MakeReply(std::shared_ptr<BinaryReply::State> state);
  std::shared_ptr<Core> core_;
  std::shared_ptr<Endpoint> host_;
  std::shared_ptr<Endpoint> app_;
};

}  // namespace tavrix::engine
