/*
 * Turns the messenger's raw bytes into method calls and answers. On the receiving side,
 * SetMethodCallHandler installs a message handler that decodes each call and passes the user
 * handler a MethodResult, whose single answer is encoded as an envelope and sent back through the
 * BinaryReply. On the calling side, InvokeMethod encodes the call and decodes the returned
 * envelope into a MethodReply, and invokeMethod wraps that in a coroutine. Failures to encode or
 * decode become error answers with the malformed-call or malformed-reply codes. Claim guards
 * Success, Error and NotImplemented, so only the first answer is sent.
 */
#include "engine/method_channel.h"

#include <QtGlobal>

namespace tavrix::engine {
namespace {

// An answer whose value cannot be encoded becomes an error answer the caller
// can read.
ByteMessage EncodedOrError(Result<ByteMessage> encoded, const StandardMethodCodec* codec) {
  if (encoded.ok()) return std::move(encoded.value());
  auto error = codec->EncodeErrorEnvelope(MethodChannel::kMalformedReplyCode, encoded.error(), {});
  // If even the error envelope fails, an empty message is sent, which the caller reads as not
  // implemented.
  return error.ok() ? std::move(error.value()) : ByteMessage{};
}

class ReplyMethodResult final : public MethodResult {
 public:
  ReplyMethodResult(BinaryReply reply, const StandardMethodCodec* codec)
      : reply_(std::move(reply)), codec_(codec) {}

  ~ReplyMethodResult() override {
    // A result dropped without any answer still answers once, as not implemented, through an empty
    // message.
    if (!answered()) {
      qWarning("engine: a method call was not answered; answering \"not implemented\"");
      NotImplemented();
    }
  }

 protected:
  void SuccessInternal(const EncodableValue& result) override {
    reply_(EncodedOrError(codec_->EncodeSuccessEnvelope(result), codec_));
  }
  void ErrorInternal(const std::string& code, const std::string& message,
                     const EncodableValue& details) override {
    reply_(EncodedOrError(codec_->EncodeErrorEnvelope(code, message, details), codec_));
  }
  void NotImplementedInternal() override { reply_(codec_->EncodeNotImplemented()); }

 private:
  BinaryReply reply_;
  const StandardMethodCodec* codec_;
};

}  // namespace

bool MethodResult::Claim() {
  // exchange makes the claim atomic, so two threads answering at once send a single answer.
  if (answered_.exchange(true)) {
    qWarning("engine: a method call was answered more than once; extra answer dropped");
    return false;
  }
  return true;
}

void MethodResult::Success(const EncodableValue& result) {
  if (Claim()) SuccessInternal(result);
}

void MethodResult::Error(const std::string& code, const std::string& message,
                         const EncodableValue& details) {
  if (Claim()) ErrorInternal(code, message, details);
}

void MethodResult::NotImplemented() {
  if (Claim()) NotImplementedInternal();
}

// Maps a reply to its value or to an exception; the method name is used only for the
// not-implemented case.
EncodableValue ValueOrThrow(const MethodReply& reply, const std::string& method) {
  switch (reply.kind) {
    case MethodReply::Kind::kSuccess:
      return reply.value;
    case MethodReply::Kind::kError:
      throw MethodCallError(reply.code, reply.message, reply.details);
    case MethodReply::Kind::kNotImplemented:
      break;
  }
  throw MethodNotImplemented(method);
}

MethodChannel::MethodChannel(MessengerHandle messenger, std::string name,
                             const StandardMethodCodec* codec)
    : messenger_(std::move(messenger)), name_(std::move(name)), codec_(codec) {}

MethodChannel::~MethodChannel() {
  // The owner tag makes removal a no-op if another channel has since installed its own handler on
  // this name.
  if (handlerInstalled_ && messenger_) messenger_->RemoveMessageHandler(name_, this);
}

void MethodChannel::SetMethodCallHandler(MethodCallHandler handler) {
  // Recorded so the destructor removes a handler only when this channel installed one.
  handlerInstalled_ = static_cast<bool>(handler);
  if (!handler) {
    messenger_->SetMessageHandler(name_, {}, this);
    return;
  }
  // The installed handler captures only the codec pointer and the user handler, never the channel;
  // the codec must outlive it.
  const StandardMethodCodec* codec = codec_;
  messenger_->SetMessageHandler(
      name_,
      [codec, handler = std::move(handler)](const ByteMessage& message, BinaryReply reply) {
        // Created before decoding so that even a malformed call is answered; the user handler owns
        // it afterwards, and destroying it unanswered answers not implemented.
        auto result = std::make_unique<ReplyMethodResult>(std::move(reply), codec);
        Result<MethodCall> call = codec->DecodeMethodCall(message);
        if (!call.ok()) {
          result->Error(kMalformedCallCode, call.error());
          return;
        }
        handler(call.value(), std::move(result));
      },
      this);
}

void MethodChannel::InvokeMethod(const std::string& method, const EncodableValue& arguments,
                                 std::function<void(MethodReply)> onReply) {
  Result<ByteMessage> message = codec_->EncodeMethodCall(MethodCall{method, arguments});
  if (!message.ok()) {
    // Refused before sending: the caller is answered synchronously, still inside InvokeMethod.
    if (onReply) onReply(MethodReply::Failure(kMalformedCallCode, message.error()));
    return;
  }
  BinaryReplyHandler replyHandler;
  // Without onReply, no reply handler is passed and any answer is discarded.
  if (onReply) {
    const StandardMethodCodec* codec = codec_;
    replyHandler = [codec, onReply = std::move(onReply)](const ByteMessage& bytes) {
      Result<MethodReply> reply = codec->DecodeEnvelope(bytes);
      if (!reply.ok()) {
        // Bytes that are not a valid envelope reach the caller as an error carrying the decoder's
        // message.
        onReply(MethodReply::Failure(kMalformedReplyCode, reply.error()));
        return;
      }
      onReply(std::move(reply.value()));
    };
  }
  messenger_->Send(name_, std::move(message.value()), std::move(replyHandler));
}

struct MethodChannel::ReplyAwaiter {
  MethodChannel* channel;
  std::string method;
  EncodableValue arguments;
  MethodReply reply;
  bool answered = false;
  bool suspended = false;

  bool await_ready() const noexcept { return false; }
  // A call refused before it was sent is answered inside InvokeMethod: the
  // coroutine then goes on without suspending.
  bool await_suspend(std::coroutine_handle<> handle) {
    channel->InvokeMethod(method, arguments, [this, handle](MethodReply r) {
      reply = std::move(r);
      answered = true;
      if (suspended) handle.resume();
    });
    // If the reply already arrived inside InvokeMethod, answered is true, returning false
    // continues without suspending; otherwise the callback resumes the handle later. The awaiter
    // lives in the coroutine frame, so the captured this stays valid while suspended.
    suspended = !answered;
    return suspended;
  }
  MethodReply await_resume() { return std::move(reply); }
};

QCoro::Task<MethodReply> MethodChannel::invokeMethod(std::string method, EncodableValue arguments) {
  // A named awaiter: GCC 12 mishandles aggregate temporaries inside co_await.
  ReplyAwaiter awaiter{this, std::move(method), std::move(arguments), {}};
  MethodReply reply = co_await awaiter;
  co_return reply;
}

}  // namespace tavrix::engine
