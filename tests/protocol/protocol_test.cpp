/*
 * Checks the service wire protocol from both ends. A request or response body is a series of
 * key=value lines ending in line feeds, and free text travels in the _b64 fields. A body goes out
 * inside a frame whose four-byte little-endian header gives its length. The tests encode a sample
 * request and decode it back. A table of hand-written bodies drives the decoder through its
 * defaults and every error text. Base64 and response decoding are pinned to fixed cases, and
 * FrameReader is fed one frame in several chunk sizes to show that the result does not depend on
 * how the bytes arrive.
 */
#include "tavrix/protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tavrix/frame.h"

namespace tavrix::protocol {
namespace {

// The values stress the encoding: config and password hold line feeds and '=', node_id is negative
// and the node name is not ASCII. ovpn equals config, the same pairing the openvpn decode cases
// below produce, so the decoded copy can compare equal to this one.
ServiceRequest SampleRequest() {
  ServiceRequest r;
  r.command = "start";
  r.engine = "openvpn";
  r.config = "client\nremote 1.2.3.4 1194\n";
  r.protocol = "udp";
  r.ovpn = r.config;
  r.username = "user";
  r.password = "p@ss=word\n";
  r.nodeId = -42;
  r.nodeName = "香港 01";
  return r;
}

TEST(ProtocolTest, RequestIsNineLinesInOrderAndRoundTrips) {
  const ServiceRequest r = SampleRequest();
  const std::string body = EncodeRequest(r);
  std::vector<std::string> keys;
  // Splits the body on line feeds and keeps the text before each line's first '='. Because the
  // body ends in '\n', end is always found and pos lands exactly on body.size(). For example,
  // "command=start\n" yields the key "command" and moves pos to 14.
  for (std::size_t pos = 0; pos < body.size();) {
    std::size_t end = body.find('\n', pos);
    keys.push_back(body.substr(pos, body.find('=', pos) - pos));
    pos = end + 1;
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"command", "engine", "config_b64", "protocol",
                                            "node_id", "node_name_b64", "username_b64",
                                            "password_b64", "ovpn_b64"}));
  // A trailing line feed and no carriage return anywhere: lines are LF-only.
  EXPECT_EQ(body.back(), '\n');
  EXPECT_EQ(body.find('\r'), std::string::npos);

  ServiceRequest decoded;
  ASSERT_TRUE(DecodeRequest(body, decoded).ok());
  EXPECT_EQ(decoded, r);

  // Only command is set, yet all nine lines still appear. Empty text fields stay as empty values,
  // the engine falls back to openvpn and node_id is written as 0.
  ServiceRequest empty;
  empty.command = "status";
  EXPECT_EQ(EncodeRequest(empty),
            "command=status\nengine=openvpn\nconfig_b64=\nprotocol=\nnode_id=0\nnode_name_b64=\n"
            "username_b64=\npassword_b64=\novpn_b64=\n");
}

// The decoder must ignore line order, the unknown key "extra" and the blank line, and it must
// accept a last line with no line feed. It is compared with a decoded canonical body so that the
// decoder's own defaults apply on both sides.
TEST(ProtocolTest, RequestLinesInAnyOrderWithExtrasDecodeAlike) {
  ServiceRequest canonical;
  ASSERT_TRUE(DecodeRequest(EncodeRequest(SampleRequest()), canonical).ok());
  const std::string shuffled =
      "ovpn_b64=" + Base64Encode(SampleRequest().ovpn) + "\nextra=1\nnode_id=-42\n\n" +
      "password_b64=" + Base64Encode("p@ss=word\n") + "\nusername_b64=dXNlcg==\nprotocol=udp\n" +
      "node_name_b64=" + Base64Encode("香港 01") + "\ncommand=start\nengine=openvpn\n" +
      "config_b64=" + Base64Encode(SampleRequest().config);
  ServiceRequest decoded;
  ASSERT_TRUE(DecodeRequest(shuffled, decoded).ok());
  EXPECT_EQ(decoded, canonical);
}

// Expected results for one decode. An empty error means success is expected, and the defaulted
// fields are then the values the decoded request must hold.
struct DecodeCase {
  const char* name;
  std::string body;
  std::string error;  // empty: success
  std::string engine = "openvpn";
  std::string config = "";
  std::string ovpn = "";
  std::int64_t nodeId = 0;
  std::string command = "start";
};

// Lets gtest print a failing case by its name rather than by its raw body.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class RequestDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(RequestDecodeTest, Decodes) {
  const DecodeCase& c = GetParam();
  ServiceRequest r;
  Status s = DecodeRequest(c.body, r);
  if (!c.error.empty()) {
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), c.error);
    return;
  }
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(r.command, c.command);
  EXPECT_EQ(r.engine, c.engine);
  EXPECT_EQ(r.config, c.config);
  EXPECT_EQ(r.ovpn, c.ovpn);
  EXPECT_EQ(r.nodeId, c.nodeId);
}

// Pinned rules: a later duplicate key replaces an earlier one, and a value keeps any '=' after the
// first. A carriage return survives in command but makes node_id invalid. node_id takes only an
// optional '-' followed by digits within int64, so -9223372036854775807 and 9223372036854775807
// pass while 9223372036854775808 fails. A missing or empty command, and an empty body, give
// "Missing command".
INSTANTIATE_TEST_SUITE_P(
    Cases, RequestDecodeTest,
    ::testing::Values(
        DecodeCase{"EmptyEngineIsOpenVpn", "command=start\nengine=\n", ""},
        DecodeCase{"AbsentEngineIsOpenVpn", "command=start\n", ""},
        DecodeCase{"OpenVpnCopiesConfigToOvpn", "command=start\nconfig_b64=QUJD\novpn_b64=\n", "",
                   "openvpn", "ABC", "ABC"},
        DecodeCase{"SingBoxKeepsOvpnEmpty", "command=start\nengine=sing_box\nconfig_b64=QUJD\n", "",
                   "sing_box", "ABC", ""},
        DecodeCase{"OvpnOnlyFillsConfig", "command=start\novpn_b64=QUJD\n", "", "openvpn", "ABC",
                   "ABC"},
        DecodeCase{"LaterKeyWins", "command=stop\ncommand=start\nnode_id=1\nnode_id=2\n", "",
                   "openvpn", "", "", 2},
        DecodeCase{"MostNegativeAccepted", "command=start\nnode_id=-9223372036854775807\n", "",
                   "openvpn", "", "", -9223372036854775807LL},
        DecodeCase{"MaxAccepted", "command=start\nnode_id=9223372036854775807\n", "", "openvpn", "",
                   "", 9223372036854775807LL},
        DecodeCase{"CrStaysInCommand", "command=start\r\n", "", "openvpn", "", "", 0, "start\r"},
        DecodeCase{"EqualsInValue", "command=a=b\n", "", "openvpn", "", "", 0, "a=b"},
        DecodeCase{"LoneMinus", "command=start\nnode_id=-\n", "Invalid node_id"},
        DecodeCase{"PlusSign", "command=start\nnode_id=+5\n", "Invalid node_id"},
        DecodeCase{"TrailingLetter", "command=start\nnode_id=12a\n", "Invalid node_id"},
        DecodeCase{"EmptyNodeId", "command=start\nnode_id=\n", "Invalid node_id"},
        DecodeCase{"NodeIdWithCr", "command=start\nnode_id=7\r\n", "Invalid node_id"},
        DecodeCase{"Overflow", "command=start\nnode_id=9223372036854775808\n", "Invalid node_id"},
        DecodeCase{"HugeOverflow", "command=start\nnode_id=99999999999999999999999\n",
                   "Invalid node_id"},
        DecodeCase{"NoEquals", "command=start\ngarbage\n", "Malformed protocol line"},
        DecodeCase{"NoCommand", "engine=openvpn\n", "Missing command"},
        DecodeCase{"EmptyCommand", "command=\n", "Missing command"},
        DecodeCase{"EmptyBody", "", "Missing command"},
        DecodeCase{"BadBase64", "command=start\nconfig_b64=QU*D\n",
                   "Invalid base64 value for config_b64"},
        DecodeCase{"BadBase64Password", "command=start\npassword_b64=!!\n",
                   "Invalid base64 value for password_b64"}),
    [](const auto& info) { return std::string(info.param.name); });

// Decoding is lenient. Padding is optional and extra '=' is ignored, whitespace is skipped, and
// input stops at the first pad, so "QUJD=*garbage" still gives "ABC". A single leftover character
// is dropped, so "Q" gives "". The key argument appears only in the error text.
TEST(ProtocolTest, Base64DecodeRules) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  for (const Case& c : std::vector<Case>{{"QUJD", "ABC"},
                                         {"QUJD====", "ABC"},
                                         {"QUI", "AB"},
                                         {"QUI=", "AB"},
                                         {"Q U\nJ\tD\r", "ABC"},
                                         {"QUJD=*garbage after pad", "ABC"},
                                         {"", ""},
                                         {"Q", ""}}) {
    // Starting from "stale" shows that a success replaces the output instead of appending to it.
    std::string out = "stale";
    ASSERT_TRUE(Base64Decode(c.text, "k", out).ok()) << c.text;
    EXPECT_EQ(out, c.bytes) << c.text;
  }
  std::string out = "stale";
  Status s = Base64Decode("QU*D", "node_name_b64", out);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Invalid base64 value for node_name_b64");
  // On failure the output is cleared, not left holding "stale".
  EXPECT_TRUE(out.empty());
}

// Encoding uses the standard alphabet with '=' padding.
TEST(ProtocolTest, Base64EncodeMatchesStandardAndRoundTripsAllBytes) {
  EXPECT_EQ(Base64Encode(""), "");
  EXPECT_EQ(Base64Encode("f"), "Zg==");
  EXPECT_EQ(Base64Encode("fo"), "Zm8=");
  EXPECT_EQ(Base64Encode("foo"), "Zm9v");
  EXPECT_EQ(Base64Encode("\xff\xfe\xfd"), "//79");
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  // Lengths 0, 37, 74, 111, 148, 185 and 222 cover every remainder modulo 3 (0, 1, 2, 0, 1, 2, 0),
  // so every padding shape is round-tripped.
  for (std::size_t n = 0; n <= all.size(); n += 37) {
    std::string out;
    ASSERT_TRUE(Base64Decode(Base64Encode(all.substr(0, n)), "k", out).ok());
    EXPECT_EQ(out, all.substr(0, n));
  }
}

// Encoding always writes ok as 1 or 0. Decoding reads ok as true only for exactly "1" or "true",
// so "TRUE" and "yes" mean false. Missing keys leave their defaults and unknown keys are ignored,
// but a line without '=' is still an error.
TEST(ProtocolTest, ResponseEncodingAndLenientDecoding) {
  EXPECT_EQ(EncodeResponse({true, "connected", "hi"}),
            "ok=1\nstatus=connected\nmessage_b64=aGk=\n");
  EXPECT_EQ(EncodeResponse({false, "error", ""}), "ok=0\nstatus=error\nmessage_b64=\n");

  struct Case {
    std::string body;
    bool ok;
    std::string status;
    std::string message;
  };
  for (const Case& c :
       std::vector<Case>{{"ok=1\nstatus=connected\nmessage_b64=aGk=\n", true, "connected", "hi"},
                         {"ok=true\nstatus=connecting\n", true, "connecting", ""},
                         {"ok=TRUE\nstatus=error\n", false, "error", ""},
                         {"ok=yes\n", false, "", ""},
                         {"ok=\n", false, "", ""},
                         {"", false, "", ""},
                         {"status=disconnected\nother=x\n", false, "disconnected", ""}}) {
    ServiceResponse r;
    ASSERT_TRUE(DecodeResponse(c.body, r).ok()) << c.body;
    EXPECT_EQ(r.ok, c.ok) << c.body;
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.message, c.message) << c.body;
  }
  ServiceResponse r;
  EXPECT_EQ(DecodeResponse("ok=1\nbroken\n", r).error(), "Malformed protocol line");
  EXPECT_EQ(DecodeResponse("message_b64=@@\n", r).error(), "Invalid base64 value for message_b64");
}

TEST(ProtocolTest, LengthPrefixIsLittleEndian) {
  // 0x00400001 is stored low byte first: 01 00 40 00.
  auto bytes = EncodeLength(0x00400001);
  EXPECT_EQ(bytes, (std::array<unsigned char, 4>{0x01, 0x00, 0x40, 0x00}));
  EXPECT_EQ(DecodeLength(bytes), 0x00400001u);
  // The largest allowed body, 4194304 bytes (0x400000), fits the header and decodes back
  // unchanged.
  EXPECT_EQ(DecodeLength(EncodeLength(kMaxBodySize)), 4194304u);
}

// Reads `bytes` into a reader `step` bytes at a time, as far as it asks.
FrameReader ReadInSteps(const std::string& bytes, std::size_t step) {
  FrameReader reader;
  std::size_t at = 0;
  // Stops once the reader wants nothing more or the input runs out. n is also capped by Missing(),
  // so the reader is never handed bytes past its frame.
  while (reader.Missing() > 0 && at < bytes.size()) {
    const std::size_t n = std::min({step, reader.Missing(), bytes.size() - at});
    reader.Append(bytes.data() + at, n);
    at += n;
  }
  return reader;
}

// A step of 1 or 3 splits the four-byte header and 4 ends exactly on it. A step of 5 crosses from
// the header into the body, and frame.size() delivers everything at once.
TEST(ProtocolTest, FrameReadsTheSameInAnyPieces) {
  const std::string body = EncodeRequest(SampleRequest());
  const std::string frame = EncodeFrame(body);
  ASSERT_EQ(frame.size(), kFrameHeaderSize + body.size());
  for (std::size_t step :
       {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{5}, frame.size()}) {
    FrameReader reader = ReadInSteps(frame, step);
    ASSERT_TRUE(reader.Complete()) << step;
    EXPECT_EQ(reader.Body(), body) << step;
  }
  // An empty body is complete with its header; bytes past the frame stay unread.
  FrameReader reader;
  const std::string empty = EncodeFrame("") + "next";
  reader.Append(empty.data(), empty.size());
  EXPECT_TRUE(reader.Complete());
  EXPECT_EQ(reader.Body(), "");
  // After Clear the reader again waits for a whole header.
  reader.Clear();
  EXPECT_EQ(reader.Missing(), kFrameHeaderSize);
}

TEST(ProtocolTest, FrameLimitIsKnownFromTheHeader) {
  EXPECT_TRUE(FitsInFrame(kMaxBodySize));
  EXPECT_FALSE(FitsInFrame(kMaxBodySize + 1));
  // Covers the exact limit, one past it and the largest value a 32-bit header can carry.
  for (std::uint32_t announced : {kMaxBodySize, kMaxBodySize + 1, 0xFFFFFFFFu}) {
    const auto header = FrameHeader(announced);
    FrameReader reader;
    reader.Append(reinterpret_cast<const char*>(header.data()), header.size());
    const bool tooLarge = announced > kMaxBodySize;
    EXPECT_EQ(reader.TooLarge(), tooLarge) << announced;
    EXPECT_FALSE(reader.Complete()) << announced;
    // Nothing of a body that will not be taken is asked for.
    EXPECT_EQ(reader.Missing(), tooLarge ? 0u : std::size_t{announced}) << announced;
  }
}

}  // namespace
}  // namespace tavrix::protocol
