#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "codec_fuzz_body.h"
#include "engine/standard_method_codec.h"

namespace tavrix::engine {
namespace {

const StandardMethodCodec& codec = StandardMethodCodec::Instance();

EncodableValue Nested(int depth) {
  EncodableValue v = "leaf";
  for (int i = 0; i < depth; ++i) v = EncodableList{v};
  return v;
}

TEST(StandardMethodCodec, EveryValueKindRoundTrips) {
  const std::string big(70000, 'x');  // needs the 4-byte size form
  const std::string mid(300, 'y');    // needs the 2-byte size form
  const EncodableValue cases[] = {
      EncodableValue(),
      EncodableValue(true),
      EncodableValue(false),
      EncodableValue(std::int32_t{-7}),
      EncodableValue(std::numeric_limits<std::int32_t>::min()),
      EncodableValue(std::int64_t{1} << 40),
      EncodableValue(std::numeric_limits<std::int64_t>::min()),
      EncodableValue(3.25),
      EncodableValue(-0.0),
      EncodableValue(""),
      EncodableValue("Tavrix加速器"),
      EncodableValue(mid),
      EncodableValue(big),
      EncodableValue(EncodableList{}),
      EncodableValue(EncodableList{1, "two", 3.0, EncodableValue(), EncodableList{true}}),
      EncodableValue(EncodableMap{}),
      EncodableValue(EncodableMap{{"ok", true},
                                  {"nodeId", std::int64_t{4294967296}},
                                  {"nested", EncodableMap{{"list", EncodableList{1, 2}}}}}),
      Nested(StandardMethodCodec::kMaxDepth),
  };
  for (const auto& value : cases) {
    auto decoded = codec.DecodeValue(codec.EncodeValue(value));
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded.value(), value);
    // The integer kinds stay apart: a 32-bit value never comes back as 64-bit.
    EXPECT_EQ(decoded.value().index(), value.index());
  }
  auto nan = codec.DecodeValue(codec.EncodeValue(std::nan("")));
  ASSERT_TRUE(nan.ok());
  EXPECT_TRUE(std::isnan(*nan.value().GetIf<double>()));
}

TEST(StandardMethodCodec, MethodCallsAndAnswersRoundTrip) {
  MethodCall call{"start", EncodableMap{{"engine", "sing_box"}, {"nodeId", 7}}};
  auto decodedCall = codec.DecodeMethodCall(codec.EncodeMethodCall(call));
  ASSERT_TRUE(decodedCall.ok()) << decodedCall.error();
  EXPECT_EQ(decodedCall.value().method, "start");
  EXPECT_EQ(decodedCall.value().arguments, call.arguments);

  auto success = codec.DecodeEnvelope(codec.EncodeSuccessEnvelope(EncodableMap{{"ok", true}}));
  ASSERT_TRUE(success.ok());
  EXPECT_TRUE(success.value().IsSuccess());
  EXPECT_EQ(success.value().value, EncodableValue(EncodableMap{{"ok", true}}));

  auto error = codec.DecodeEnvelope(codec.EncodeErrorEnvelope(
      "VPN_BAD_ARGUMENTS", "start requires engine, config and node.", {}));
  ASSERT_TRUE(error.ok());
  EXPECT_TRUE(error.value().IsError());
  EXPECT_EQ(error.value().code, "VPN_BAD_ARGUMENTS");
  EXPECT_EQ(error.value().message, "start requires engine, config and node.");
  EXPECT_TRUE(error.value().details.IsNull());

  auto notImplemented = codec.DecodeEnvelope(codec.EncodeNotImplemented());
  ASSERT_TRUE(notImplemented.ok());
  EXPECT_TRUE(notImplemented.value().IsNotImplemented());
}

TEST(StandardMethodCodec, MalformedBytesAreRejectedWithAReason) {
  using Bytes = ByteMessage;
  struct Case {
    const char* name;
    Bytes bytes;
  };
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
      {"double cut short", {6, 0}},
      {"string longer than the input", {7, 5, 'a', 'b'}},
      {"four-byte size beyond the input", {7, 255, 0xff, 0xff, 0xff, 0x7f}},
      {"list count beyond the input", {12, 255, 0xff, 0xff, 0xff, 0xff}},
      {"map count beyond the input", {13, 200, 7, 1, 'k'}},
      {"map key not a string", {13, 1, 3, 1, 0, 0, 0, 0}},
      {"trailing byte", {0, 0}},
      {"nesting too deep", tooDeep},
  };
  for (const auto& c : values) {
    auto decoded = codec.DecodeValue(c.bytes);
    EXPECT_FALSE(decoded.ok()) << c.name;
    EXPECT_FALSE(decoded.error().empty()) << c.name;
  }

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
  std::mt19937 rng(1234);
  const ByteMessage seed =
      codec.EncodeMethodCall(MethodCall{"start", EncodableMap{{"config", "{}"},
                                                              {"nodeId", std::int64_t{9}},
                                                              {"list", EncodableList{1.5, true}}}});
  for (int i = 0; i < 20000; ++i) {
    ByteMessage input;
    if (i % 2 == 0) {
      input.resize(rng() % 64);
      for (auto& b : input) b = static_cast<std::uint8_t>(rng());
    } else {
      input = seed;
      for (int m = 0; m < 3; ++m) input[rng() % input.size()] = static_cast<std::uint8_t>(rng());
      if (rng() % 4 == 0) input.resize(rng() % input.size());
    }
    ASSERT_NO_FATAL_FAILURE(test::CodecFuzzBody(input.data(), input.size()));
  }
}

}  // namespace
}  // namespace tavrix::engine
