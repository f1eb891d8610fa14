/*
 * Implements the encoding described in the header with two helpers. Writer appends to a byte
 * vector and keeps the first failure in its Status; Reader walks a bounded buffer and returns a
 * failing Status at the first problem. Each Encode method builds one message and passes it through
 * Finish, which returns the error instead of the partial bytes. Each Decode method reads the
 * values it expects starting at depth 0 and then requires the buffer to be used up. DecodeEnvelope
 * also turns an empty buffer into not implemented and a null error message into an empty string.
 */
#include "engine/standard_method_codec.h"

#include <cstring>

// GCC 12 reports std::variant members of a moved EncodableValue as possibly
// uninitialized when it is wrapped into a Result (a known false positive).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tavrix::engine {
namespace {

// The enumerators are the wire bytes; 5 and 8 to 11 have no case, so Reader rejects them as
// unknown types.
enum Tag : std::uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kDouble = 6,
  kString = 7,
  kList = 12,
  kMap = 13,
};

constexpr std::uint8_t kEnvelopeSuccess = 0;
constexpr std::uint8_t kEnvelopeError = 1;

// Doubles start at a multiple of 8 bytes from the start of the message, as
// the toolkit's standard codec places them; padding bytes are zero.
constexpr std::size_t kDoubleAlignment = 8;

class Writer {
 public:
  explicit Writer(ByteMessage& out) : out_(out) {}

  Status status() const { return status_; }

  void Byte(std::uint8_t b) { out_.push_back(b); }
  template <typename T>
  void Raw(T v) {
    std::uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &v, sizeof(T));  // the hosts we build for are little-endian
    out_.insert(out_.end(), bytes, bytes + sizeof(T));
  }
  // Below 254 one byte; up to 65535 the marker 254 plus two bytes; larger values the marker 255
  // plus four. Example: 300 is written 254, 0x2C, 0x01.
  void Size(std::size_t n) {
    if (n < 254) {
      Byte(static_cast<std::uint8_t>(n));
    } else if (n <= 0xFFFF) {
      Byte(254);
      Raw(static_cast<std::uint16_t>(n));
    } else {
      Byte(255);
      Raw(static_cast<std::uint32_t>(n));
    }
  }
  void String(const std::string& s) {
    Byte(kString);
    Size(s.size());
    out_.insert(out_.end(), s.begin(), s.end());
  }
  // Pads from the current message length, so alignment counts from the start of the whole message.
  // Example: a call named "add" with a double argument writes 7, 3, 'a', 'd', 'd' and tag 6 (six
  // bytes), then two zero bytes, and the double starts at offset 8.
  void Align(std::size_t alignment) {
    while (out_.size() % alignment != 0) out_.push_back(0);
  }
  // `depth` counts the lists and maps around `v`, as the reader counts them.
  void Value(const EncodableValue& v, int depth = 0) {
    // After a failure, later calls write nothing, and Finish discards what was written.
    if (!status_.ok()) return;
    if (v.IsNull()) {
      Byte(kNull);
    } else if (const auto* b = v.GetIf<bool>()) {
      Byte(*b ? kTrue : kFalse);
    } else if (const auto* i = v.GetIf<std::int32_t>()) {
      Byte(kInt32);
      Raw(*i);
    } else if (const auto* l = v.GetIf<std::int64_t>()) {
      Byte(kInt64);
      Raw(*l);
    } else if (const auto* d = v.GetIf<double>()) {
      Byte(kDouble);
      Align(kDoubleAlignment);
      Raw(*d);
    } else if (const auto* s = v.GetIf<std::string>()) {
      String(*s);
    } else if (const auto* list = v.GetIf<EncodableList>()) {
      // The depth checked is the container's own: a top-level list is depth 0, so containers at
      // depths 0 through 63 are written and one at depth 64 fails, exactly as Reader decides.
      if (depth >= StandardMethodCodec::kMaxDepth) return TooDeep();
      Byte(kList);
      Size(list->size());
      for (const auto& item : *list) Value(item, depth + 1);
    } else if (const auto* map = v.GetIf<EncodableMap>()) {
      if (depth >= StandardMethodCodec::kMaxDepth) return TooDeep();
      Byte(kMap);
      Size(map->size());
      // Keys are written as full string values with their tag, which Reader requires.
      for (const auto& [key, item] : *map) {
        String(key);
        Value(item, depth + 1);
      }
    }
  }

 private:
  // What no decoder would read back is not sent at all.
  void TooDeep() { status_ = Status::Fail("Value nests lists and maps too deeply to encode"); }

  ByteMessage& out_;
  Status status_;
};

// Only a writer whose status stayed ok yields its bytes; otherwise its first error is returned.
Result<ByteMessage> Finish(ByteMessage out, const Writer& writer) {
  if (!writer.status().ok()) return writer.status();
  return out;
}

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  // Cannot underflow: every advance of pos_ first checks that enough bytes are left.
  std::size_t left() const { return size_ - pos_; }
  bool AtEnd() const { return pos_ == size_; }

  Status Byte(std::uint8_t& b) {
    if (left() < 1) return Truncated();
    b = data_[pos_++];
    return Status::Ok();
  }
  Status Align(std::size_t alignment) {
    // Padding depends on pos_, the offset from the start of the buffer. Example: after a tag at
    // offset 5, pos_ is 6 and padding is (8 - 6) % 8 = 2; at pos_ 8 it is (8 - 0) % 8 = 0.
    const std::size_t padding = (alignment - pos_ % alignment) % alignment;
    if (left() < padding) return Truncated();
    pos_ += padding;
    return Status::Ok();
  }
  template <typename T>
  Status Raw(T& v) {
    if (left() < sizeof(T)) return Truncated();
    std::memcpy(&v, data_ + pos_, sizeof(T));
    pos_ += sizeof(T);
    return Status::Ok();
  }
  // Mirrors Writer::Size: the first byte alone decides whether zero, two or four more bytes
  // follow.
  Status Size(std::size_t& n) {
    std::uint8_t b = 0;
    if (Status s = Byte(b); !s.ok()) return s;
    if (b < 254) {
      n = b;
    } else if (b == 254) {
      std::uint16_t v = 0;
      if (Status s = Raw(v); !s.ok()) return s;
      n = v;
    } else {
      std::uint32_t v = 0;
      if (Status s = Raw(v); !s.ok()) return s;
      n = v;
    }
    return Status::Ok();
  }
  Status StringBody(std::string& out) {
    std::size_t n = 0;
    if (Status s = Size(n); !s.ok()) return s;
    // A size that claims more bytes than are left fails before anything is copied.
    if (n > left()) return Truncated();
    out.assign(reinterpret_cast<const char*>(data_ + pos_), n);
    pos_ += n;
    return Status::Ok();
  }
  Status Value(EncodableValue& out, int depth) {
    std::uint8_t tag = 0;
    if (Status s = Byte(tag); !s.ok()) return s;
    switch (tag) {
      case kNull:
        out = EncodableValue();
        return Status::Ok();
      case kTrue:
        out = true;
        return Status::Ok();
      case kFalse:
        out = false;
        return Status::Ok();
      case kInt32: {
        std::int32_t v = 0;
        if (Status s = Raw(v); !s.ok()) return s;
        out = v;
        return Status::Ok();
      }
      case kInt64: {
        std::int64_t v = 0;
        if (Status s = Raw(v); !s.ok()) return s;
        out = v;
        return Status::Ok();
      }
      case kDouble: {
        double v = 0;
        if (Status s = Align(kDoubleAlignment); !s.ok()) return s;
        if (Status s = Raw(v); !s.ok()) return s;
        out = v;
        return Status::Ok();
      }
      case kString: {
        std::string v;
        if (Status s = StringBody(v); !s.ok()) return s;
        out = std::move(v);
        return Status::Ok();
      }
      case kList: {
        // Depth counts the containers around this one, as Writer's does, so both refuse the same
        // nesting.
        if (depth >= StandardMethodCodec::kMaxDepth) return TooDeep();
        std::size_t n = 0;
        if (Status s = Size(n); !s.ok()) return s;
        // Every element takes at least one byte: refuse counts the input cannot hold
        // before reserving anything.
        if (n > left()) return Truncated();
        EncodableList list;
        list.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
          EncodableValue item;
          if (Status s = Value(item, depth + 1); !s.ok()) return s;
          list.push_back(std::move(item));
        }
        out = std::move(list);
        return Status::Ok();
      }
      case kMap: {
        if (depth >= StandardMethodCodec::kMaxDepth) return TooDeep();
        std::size_t n = 0;
        if (Status s = Size(n); !s.ok()) return s;
        // Each entry takes at least three bytes (key tag, key size, value tag), so a count above
        // half the remaining bytes can never be met.
        if (n > left() / 2) return Truncated();
        EncodableMap map;
        for (std::size_t i = 0; i < n; ++i) {
          std::uint8_t keyTag = 0;
          if (Status s = Byte(keyTag); !s.ok()) return s;
          // The tag is read here because StringBody expects it already consumed; any tag but
          // string fails.
          if (keyTag != kString) return Status::Fail("Map key is not a string");
          std::string key;
          if (Status s = StringBody(key); !s.ok()) return s;
          EncodableValue item;
          if (Status s = Value(item, depth + 1); !s.ok()) return s;
          // A repeated key overwrites the earlier entry, so the last occurrence wins.
          map.insert_or_assign(std::move(key), std::move(item));
        }
        out = std::move(map);
        return Status::Ok();
      }
      default:
        return Status::Fail("Unknown value type " + std::to_string(tag));
    }
  }

 private:
  static Status Truncated() { return Status::Fail("Message ends inside a value"); }
  static Status TooDeep() { return Status::Fail("Message nests values too deeply"); }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// Each decoder ends with this, so any byte after the expected values fails the whole message.
Status TrailingCheck(const Reader& reader) {
  if (!reader.AtEnd()) return Status::Fail("Message has bytes after its last value");
  return Status::Ok();
}

}  // namespace

MethodReply MethodReply::Success(EncodableValue value) {
  MethodReply r;
  r.kind = Kind::kSuccess;
  r.value = std::move(value);
  return r;
}

MethodReply MethodReply::Failure(std::string code, std::string message, EncodableValue details) {
  MethodReply r;
  r.kind = Kind::kError;
  r.code = std::move(code);
  r.message = std::move(message);
  r.details = std::move(details);
  return r;
}

// A default-constructed MethodReply already has kind kNotImplemented.
MethodReply MethodReply::NotImplemented() { return MethodReply(); }

const StandardMethodCodec& StandardMethodCodec::Instance() {
  // A function-local static is initialized once, even when first calls race.
  static const StandardMethodCodec codec;
  return codec;
}

Result<ByteMessage> StandardMethodCodec::EncodeValue(const EncodableValue& value) const {
  ByteMessage out;
  Writer writer(out);
  writer.Value(value);
  return Finish(std::move(out), writer);
}

Result<EncodableValue> StandardMethodCodec::DecodeValue(const std::uint8_t* data,
                                                        std::size_t size) const {
  Reader reader(data, size);
  EncodableValue value;
  if (Status s = reader.Value(value, 0); !s.ok()) return s;
  if (Status s = TrailingCheck(reader); !s.ok()) return s;
  return value;
}

Result<ByteMessage> StandardMethodCodec::EncodeMethodCall(const MethodCall& call) const {
  ByteMessage out;
  Writer writer(out);
  writer.String(call.method);
  writer.Value(call.arguments);
  return Finish(std::move(out), writer);
}

Result<MethodCall> StandardMethodCodec::DecodeMethodCall(const std::uint8_t* data,
                                                         std::size_t size) const {
  Reader reader(data, size);
  EncodableValue name;
  if (Status s = reader.Value(name, 0); !s.ok()) return s;
  // The name is read as any value and checked afterwards, so a non-string name gets its own error.
  const auto* method = name.GetIf<std::string>();
  if (method == nullptr) return Status::Fail("Method name is not a string");
  MethodCall call;
  call.method = *method;
  if (Status s = reader.Value(call.arguments, 0); !s.ok()) return s;
  if (Status s = TrailingCheck(reader); !s.ok()) return s;
  return call;
}

Result<ByteMessage> StandardMethodCodec::EncodeSuccessEnvelope(const EncodableValue& result) const {
  ByteMessage out;
  Writer writer(out);
  // This byte counts toward double alignment: for a double result, the tag sits at offset 1, six
  // zero bytes follow, and the double starts at offset 8.
  writer.Byte(kEnvelopeSuccess);
  writer.Value(result);
  return Finish(std::move(out), writer);
}

Result<ByteMessage> StandardMethodCodec::EncodeErrorEnvelope(const std::string& code,
                                                             const std::string& message,
                                                             const EncodableValue& details) const {
  ByteMessage out;
  Writer writer(out);
  writer.Byte(kEnvelopeError);
  writer.String(code);
  // No message is sent as null, as the toolkit's codec does.
  if (message.empty()) {
    writer.Byte(kNull);
  } else {
    writer.String(message);
  }
  writer.Value(details);
  return Finish(std::move(out), writer);
}

Result<MethodReply> StandardMethodCodec::DecodeEnvelope(const std::uint8_t* data,
                                                        std::size_t size) const {
  // An empty buffer is a not-implemented answer, which is also what an unhandled or dropped call
  // sends.
  if (size == 0) return MethodReply::NotImplemented();
  Reader reader(data, size);
  std::uint8_t kind = 0;
  if (Status s = reader.Byte(kind); !s.ok()) return s;
  if (kind == kEnvelopeSuccess) {
    EncodableValue value;
    if (Status s = reader.Value(value, 0); !s.ok()) return s;
    if (Status s = TrailingCheck(reader); !s.ok()) return s;
    return MethodReply::Success(std::move(value));
  }
  if (kind != kEnvelopeError) return Status::Fail("Unknown answer kind " + std::to_string(kind));
  EncodableValue code;
  EncodableValue message;
  EncodableValue details;
  if (Status s = reader.Value(code, 0); !s.ok()) return s;
  if (Status s = reader.Value(message, 0); !s.ok()) return s;
  if (Status s = reader.Value(details, 0); !s.ok()) return s;
  // All three values and the trailing check come before the type checks, so a short message is
  // reported as truncated.
  if (Status s = TrailingCheck(reader); !s.ok()) return s;
  const auto* codeText = code.GetIf<std::string>();
  if (codeText == nullptr) return Status::Fail("Error code is not a string");
  const auto* messageText = message.GetIf<std::string>();
  // A null message is accepted and becomes an empty string, the reverse of what
  // EncodeErrorEnvelope writes.
  if (messageText == nullptr && !message.IsNull()) {
    return Status::Fail("Error message is not a string");
  }
  return MethodReply::Failure(*codeText, messageText != nullptr ? *messageText : std::string(),
                              std::move(details));
}

}  // namespace tavrix::engine
