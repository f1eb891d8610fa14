/*
 * Pins StandardMethodCodec to exact bytes for every value kind, for method calls and for success
 * and error answers. Doubles are padded to a multiple of 8 counted from the message start. The
 * tests check that every encoder refuses nesting deeper than kMaxDepth, as the decoder does, and
 * that each malformed input is rejected with a non-empty reason. The shared fuzz body then runs
 * over 20000 random and mutated inputs from a fixed seed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>

#include "codec_fuzz_body.h"
#include "engine/standard_method_codec.h"

namespace tavrix::engine {
namespace {

// One shared codec instance, returned by Instance() and used by every test.
const StandardMethodCodec& codec = StandardMethodCodec::Instance();

// Wraps "leaf" in `depth` one-element lists: Nested(0) is the bare string, Nested(2) is
// [["leaf"]].
EncodableValue Nested(int depth) {
  EncodableValue v = "leaf";
  for (int i = 0; i < depth; ++i) v = EncodableList{v};
  return v;
}

// Records a failure but still returns an empty message, so the rest of the test keeps running and
// reports its own mismatches.
ByteMessage Encoded(const Result<ByteMessage>& encoded) {
  EXPECT_TRUE(encoded.ok()) << encoded.error();
  return encoded.ok() ? encoded.value() : ByteMessage{};
}

ByteMessage Concat(std::initializer_list<ByteMessage> parts) {
  ByteMessage out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The bytes the toolkit's standard codec writes for each kind, doubles
// padded to a multiple of 8 from the start of the message.
TEST(StandardMethodCodec, ValuesEncodeToTheStandardBytes) {
  // Built with Concat because the 300- and 70000-byte strings are too long to write out. These
  // cases check the longer size forms.
  const ByteMessage mid = Concat({{7, 254, 0x2C, 0x01}, ByteMessage(300, 'y')});
  const ByteMessage big = Concat({{7, 255, 0x70, 0x11, 0x01, 0x00}, ByteMessage(70000, 'x')});
  struct Case {
    const char* name;
    EncodableValue value;
    ByteMessage bytes;
  };
  const Case cases[] = {
      {"null", EncodableValue(), {0}},
      {"true", true, {1}},
      {"false", false, {2}},
      {"int32", std::int32_t{-7}, {3, 0xF9, 0xFF, 0xFF, 0xFF}},
      {"int64", std::int64_t{1} << 40, {4, 0, 0, 0, 0, 0, 1, 0, 0}},
      {"double after its type byte", 3.25, {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0A, 0x40}},
      {"string", "hi", {7, 2, 'h', 'i'}},
      {"UTF-8 string", "加", {7, 3, 0xE5, 0x8A, 0xA0}},
      {"two-byte size", std::string(300, 'y'), mid},
      {"four-byte size", std::string(70000, 'x'), big},
      {"list", EncodableList{1, "a"}, {12, 2, 3, 1, 0, 0, 0, 7, 1, 'a'}},
      {"double inside a list",
       EncodableList{true, 1.5},
       {12, 2, 1, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
      {"double already aligned",
       EncodableList{"abc", 2.0},
       {12, 2, 7, 3, 'a', 'b', 'c', 6, 0, 0, 0, 0, 0, 0, 0, 0x40}},
      {"map",
       EncodableMap{{"ok", true}, {"n", 0}},
       {13, 2, 7, 1, 'n', 3, 0, 0, 0, 0, 7, 2, 'o', 'k', 1}},
  };
  // Every case is checked both ways: encode to the exact bytes, then decode back to an equal
  // value.
  for (const auto& c : cases) {
    EXPECT_EQ(Encoded(codec.EncodeValue(c.value)), c.bytes) << c.name;
    auto decoded = codec.DecodeValue(c.bytes);
    ASSERT_TRUE(decoded.ok()) << c.name << ": " << decoded.error();
    EXPECT_EQ(decoded.value(), c.value) << c.name;
    // The integer kinds stay apart: a 32-bit value never comes back as 64-bit.
    EXPECT_EQ(decoded.value().index(), c.value.index()) << c.name;
  }
  // NaN never equals itself, so after the round trip it is checked with std::isnan.
  auto nan = codec.DecodeValue(Encoded(codec.EncodeValue(std::nan(""))));
  ASSERT_TRUE(nan.ok());
  EXPECT_TRUE(std::isnan(*nan.value().GetIf<double>()));
  // The padding is not checked, as the toolkit does not check it.
  auto padded =
      codec.DecodeValue(ByteMessage{6, 9, 9, 9, 9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F});
  ASSERT_TRUE(padded.ok()) << padded.error();
  EXPECT_EQ(padded.value(), EncodableValue(1.0));
}

TEST(StandardMethodCodec, CallsAndAnswersEncodeToTheStandardBytes) {
  // The double's padding counts from the start of the call, the method name included.
  const ByteMessage call = {7, 2, 'g', 'o', 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F};
  EXPECT_EQ(Encoded(codec.EncodeMethodCall(MethodCall{"go", 0.5})), call);
  auto decodedCall = codec.DecodeMethodCall(call);
  ASSERT_TRUE(decodedCall.ok()) << decodedCall.error();
  EXPECT_EQ(decodedCall.value().method, "go");
  EXPECT_EQ(decodedCall.value().arguments, EncodableValue(0.5));

  // The success answer is a leading byte and then the value. The double's padding again counts
  // from the message start, leading byte included.
  const ByteMessage success = {0, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F};
  EXPECT_EQ(Encoded(codec.EncodeSuccessEnvelope(0.5)), success);
  auto decodedSuccess = codec.DecodeEnvelope(success);
  ASSERT_TRUE(decodedSuccess.ok()) << decodedSuccess.error();
  EXPECT_TRUE(decodedSuccess.value().IsSuccess());
  EXPECT_EQ(decodedSuccess.value().value, EncodableValue(0.5));

  // An error answer holds code, message and details. Empty details encode as a null.
  EXPECT_EQ(Encoded(codec.EncodeErrorEnvelope("E", "m", {})),
            (ByteMessage{1, 7, 1, 'E', 7, 1, 'm', 0}));
  // No message is null.
  EXPECT_EQ(Encoded(codec.EncodeErrorEnvelope("E", "", 7)),
            (ByteMessage{1, 7, 1, 'E', 0, 3, 7, 0, 0, 0}));
  auto error = codec.DecodeEnvelope(Encoded(codec.EncodeErrorEnvelope(
      "VPN_BAD_ARGUMENTS", "start requires engine, config and node.", {})));
  ASSERT_TRUE(error.ok());
  EXPECT_TRUE(error.value().IsError());
  EXPECT_EQ(error.value().code, "VPN_BAD_ARGUMENTS");
  EXPECT_EQ(error.value().message, "start requires engine, config and node.");
  EXPECT_TRUE(error.value().details.IsNull());

  auto notImplemented = codec.DecodeEnvelope(codec.EncodeNotImplemented());
  ASSERT_TRUE(notImplemented.ok());
  EXPECT_TRUE(notImplemented.value().IsNotImplemented());
}

TEST(StandardMethodCodec, EncoderRefusesWhatTheDecoderRefuses) {
  // Exactly kMaxDepth levels must round-trip. One level more is refused by every encoder, whether
  // bare, as a call argument, inside a map or as error details.
  const EncodableValue deepest = Nested(StandardMethodCodec::kMaxDepth);
  auto encoded = codec.EncodeValue(deepest);
  ASSERT_TRUE(encoded.ok()) << encoded.error();
  auto decoded = codec.DecodeValue(encoded.value());
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(decoded.value(), deepest);

  const EncodableValue tooDeep = Nested(StandardMethodCodec::kMaxDepth + 1);
  EXPECT_FALSE(codec.EncodeValue(tooDeep).ok());
  EXPECT_FALSE(codec.EncodeMethodCall(MethodCall{"start", tooDeep}).ok());
  EXPECT_FALSE(codec.EncodeSuccessEnvelope(EncodableMap{{"deep", tooDeep}}).ok());
  EXPECT_FALSE(codec.EncodeErrorEnvelope("E", "m", tooDeep).ok());
}

TEST(StandardMethodCodec, MalformedBytesAreRejectedWithAReason) {
  using Bytes = ByteMessage;
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Uses the list and null codes from the cases above, nested kMaxDepth + 1 deep around a null:
  // one level past what the decoder accepts.
  Bytes tooDeep;
  for (int i = 0; i <= StandardMethodCodec::kMaxDepth; ++i) {
    tooDeep.push_back(12);
    tooDeep.push_back(1);
  }
  tooDeep.push_back(0);
  const Case values[] = {
      {"empty", {}},
      {"unknown type", {99}},
      {"int32 cut short", {3, 1, 2}},
      {"int64 cut short", {4, 1, 2, 3, 4}},
      {"double cut short", {6, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
      {"double padding past the end", {6, 0, 0}},
      {"string longer than the input", {7, 5, 'a', 'b'}},
      {"four-byte size beyond the input", {7, 255, 0xff, 0xff, 0xff, 0x7f}},
      {"list count beyond the input", {12, 255, 0xff, 0xff, 0xff, 0xff}},
      {"map count beyond the input", {13, 200, 7, 1, 'k'}},
      {"map key not a string", {13, 1, 3, 1, 0, 0, 0, 0}},
      {"trailing byte", {0, 0}},
      {"nesting too deep", tooDeep},
  };
  // Every malformed value fails, and each failure carries a non-empty reason.
  for (const auto& c : values) {
    auto decoded = codec.DecodeValue(c.bytes);
    EXPECT_FALSE(decoded.ok()) << c.name;
    EXPECT_FALSE(decoded.error().empty()) << c.name;
  }

  // Structural errors specific to method calls and answer envelopes.
  EXPECT_FALSE(codec.DecodeMethodCall(Bytes{3, 1, 0, 0, 0, 0}).ok()) << "method name not a string";
  EXPECT_FALSE(codec.DecodeMethodCall(Bytes{7, 1, 'x'}).ok()) << "no argument value";
  EXPECT_FALSE(codec.DecodeEnvelope(Bytes{2, 0}).ok()) << "unknown answer kind";
  EXPECT_FALSE(codec.DecodeEnvelope(Bytes{1, 3, 1, 0, 0, 0, 0, 0}).ok())
      << "error code not a string";
  EXPECT_FALSE(codec.DecodeEnvelope(Bytes{1, 7, 1, 'E', 1, 0}).ok()) << "message not text or null";
}

// The fuzz target's body over many random and mutated inputs: it must never
// crash, and whatever decodes must encode back to the same bytes.
TEST(StandardMethodCodec, SurvivesRandomAndMutatedInput) {
  // A fixed seed makes every run use the same inputs, so a failure can be reproduced.
  std::mt19937 rng(1234);
  const ByteMessage seed = Encoded(codec.EncodeMethodCall(MethodCall{
      "start",
      EncodableMap{
          {"config", "{}"}, {"nodeId", std::int64_t{9}}, {"list", EncodableList{1.5, true}}}}));
  for (int i = 0; i < 20000; ++i) {
    ByteMessage input;
    // Even rounds use up to 63 random bytes. Odd rounds overwrite three bytes of a valid call, and
    // one in four of them is also cut short.
    if (i % 2 == 0) {
      input.resize(rng() % 64);
      for (auto& b : input) b = static_cast<std::uint8_t>(rng());
    } else {
      input = seed;
      for (int m = 0; m < 3; ++m) input[rng() % input.size()] = static_cast<std::uint8_t>(rng());
      if (rng() % 4 == 0) input.resize(rng() % input.size());
    }
    // CodecFuzzBody aborts on any round-trip mismatch instead of using gtest assertions, so a
    // failure ends the test process.
    ASSERT_NO_FATAL_FAILURE(test::CodecFuzzBody(input.data(), input.size()));
  }
}

}  // namespace
}  // namespace tavrix::engine
