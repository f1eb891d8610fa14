// Binary encoding of channel values, method calls and their answers.
//
// Value: one type byte, then the payload (little-endian):
//   0 null, 1 true, 2 false, 3 int32 (4 bytes), 4 int64 (8 bytes),
//   6 double (zero padding up to a multiple of 8 bytes from the start of the
//   message, then 8 bytes, IEEE 754), 7 string (size, UTF-8 bytes),
//   12 list (size, values), 13 map (size, then string key value / value pairs).
// Size: one byte below 254; 254 then 2 bytes; 255 then 4 bytes.
// Method call: the method name as a string value, then the argument value.
// Answer envelope: 0 then the result value (success); 1 then the code
// (string), the message (string or null) and the details (error); an empty
// message means "not implemented".
//
// Decoding never trusts its input: sizes are checked against the bytes left,
// nesting is bounded, map keys must be strings and nothing may trail.
// Encoding refuses the nesting that decoding refuses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/encodable_value.h"
#include "tavrix/status.h"

namespace tavrix::engine {

using ByteMessage = std::vector<std::uint8_t>;

struct MethodCall {
  std::string method;
  EncodableValue arguments;
};

// The answer to a method call as the caller sees it.
struct MethodReply {
  enum class Kind { kSuccess, kError, kNotImplemented };
  Kind kind = Kind::kNotImplemented;
  EncodableValue value;    // success
  std::string code;        // error
  std::string message;     // error
  EncodableValue details;  // error

  bool IsSuccess() const { return kind == Kind::kSuccess; }
  bool IsError() const { return kind == Kind::kError; }
  bool IsNotImplemented() const { return kind == Kind::kNotImplemented; }

  static MethodReply Success(EncodableValue value);
  static MethodReply Failure(std::string code, std::string message, EncodableValue details = {});
  static MethodReply NotImplemented();
};

class StandardMethodCodec {
 public:
  // Deepest nesting of lists and maps a decoder accepts.
  static constexpr int kMaxDepth = 64;

  static const StandardMethodCodec& Instance();

  Result<ByteMessage> EncodeValue(const EncodableValue& value) const;
  Result<EncodableValue> DecodeValue(const std::uint8_t* data, std::size_t size) const;

  Result<ByteMessage> EncodeMethodCall(const MethodCall& call) const;
  Result<MethodCall> DecodeMethodCall(const std::uint8_t* data, std::size_t size) const;

  Result<ByteMessage> EncodeSuccessEnvelope(const EncodableValue& result) const;
  Result<ByteMessage> EncodeErrorEnvelope(const std::string& code, const std::string& message,
                                          const EncodableValue& details) const;
  ByteMessage EncodeNotImplemented() const { return {}; }
  Result<MethodReply> DecodeEnvelope(const std::uint8_t* data, std::size_t size) const;

  // Convenience overloads for whole messages.
  Result<MethodCall> DecodeMethodCall(const ByteMessage& m) const {
    return DecodeMethodCall(m.data(), m.size());
  }
  Result<MethodReply> DecodeEnvelope(const ByteMessage& m) const {
    return DecodeEnvelope(m.data(), m.size());
  }
  Result<EncodableValue> DecodeValue(const ByteMessage& m) const {
    return DecodeValue(m.data(), m.size());
  }
};

}  // namespace tavrix::engine
