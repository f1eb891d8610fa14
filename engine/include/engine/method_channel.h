// A named channel of method calls over a BinaryMessenger, encoded with the
// StandardMethodCodec.
//
// Host side: SetMethodCallHandler installs a handler that receives every call
// with a MethodResult, which it must answer exactly once (Success, Error or
// NotImplemented), from any thread. A result dropped unanswered answers
// "not implemented".
// App side: invokeMethod sends a call and is awaited with QCoro; the reply
// arrives on the UI thread.
#pragma once

#include <QCoro/QCoroTask>
#include <atomic>
#include <coroutine>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/binary_messenger.h"
#include "engine/standard_method_codec.h"

namespace tavrix::engine {

class MethodResult {
 public:
  virtual ~MethodResult() = default;
  MethodResult() = default;
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  void Success(const EncodableValue& result = EncodableValue());
  void Error(const std::string& code, const std::string& message = {},
             const EncodableValue& details = EncodableValue());
  void NotImplemented();

  bool answered() const { return answered_.load(); }

 protected:
  virtual void SuccessInternal(const EncodableValue& result) = 0;
  virtual void ErrorInternal(const std::string& code, const std::string& message,
                             const EncodableValue& details) = 0;
  virtual void NotImplementedInternal() = 0;
  // Claims the single answer; false when the call was answered already.
  bool Claim();

 private:
  std::atomic<bool> answered_{false};
};

using MethodCallHandler =
    std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

// Thrown by MethodReply::ValueOrThrow for an error answer.
class MethodCallError : public std::runtime_error {
 public:
  MethodCallError(std::string code, const std::string& message, EncodableValue details)
      : std::runtime_error(message), code_(std::move(code)), details_(std::move(details)) {}
  const std::string& code() const { return code_; }
  const EncodableValue& details() const { return details_; }

 private:
  std::string code_;
  EncodableValue details_;
};

// Thrown by ValueOrThrow when the other side does not implement the method.
class MethodNotImplemented : public std::runtime_error {
 public:
  explicit MethodNotImplemented(const std::string& method)
      : std::runtime_error("Method not implemented: " + method) {}
};

// The success value of `reply`, or the matching exception.
EncodableValue ValueOrThrow(const MethodReply& reply, const std::string& method);

class MethodChannel {
 public:
  // Code of the error answer given to a call whose bytes do not decode.
  static constexpr char kMalformedCallCode[] = "ENGINE_MALFORMED_CALL";
  // Code of the reply seen by a caller when the answer's bytes do not decode
  // (or when the handler's answer could not be encoded).
  static constexpr char kMalformedReplyCode[] = "ENGINE_MALFORMED_REPLY";

  MethodChannel(MessengerHandle messenger, std::string name,
                const StandardMethodCodec* codec = &StandardMethodCodec::Instance());
  // Removes the handler this channel installed, so no call reaches a handler
  // whose owner is gone.
  ~MethodChannel();
  MethodChannel(const MethodChannel&) = delete;
  MethodChannel& operator=(const MethodChannel&) = delete;

  const std::string& name() const { return name_; }

  void SetMethodCallHandler(MethodCallHandler handler);

  // Sends a call; `onReply` runs on the UI thread with the decoded answer.
  // Arguments that cannot be encoded (nested too deeply) are not sent:
  // `onReply` then runs at once with the error kMalformedCallCode.
  void InvokeMethod(const std::string& method, const EncodableValue& arguments,
                    std::function<void(MethodReply)> onReply = {});

  // Awaitable form of InvokeMethod.
  QCoro::Task<MethodReply> invokeMethod(std::string method,
                                        EncodableValue arguments = EncodableValue());

 private:
  struct ReplyAwaiter;

  MessengerHandle messenger_;
  std::string name_;
  const StandardMethodCodec* codec_;
  bool handlerInstalled_ = false;
};

}  // namespace tavrix::engine
