// What a profile or a sing-box document from a local user may ask of an engine
// that runs as root: only what is on the gates' allow-lists.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "engine_policy.h"
#include "hostile_configs.h"

namespace tavrix::service {
namespace {

using test::BuilderDocument;
using test::HostileDocuments;
using test::HostileProfiles;
using test::ProviderProfile;

// A profile with no route lines and one with 7500 must both pass; the route count is printed with
// any failure so the failing size is named.
TEST(OpenVpnGateTest, ProviderProfilesPass) {
  for (int routes : {0, 7500}) {
    Status s = CheckOpenVpnProfilePolicy(ProviderProfile(routes));
    EXPECT_TRUE(s.ok()) << routes << " routes: " << s.error();
  }
}

// Each accepted line sits between "client" and "verb 3", so it is judged in the middle of a
// profile and not as a lone first line.
TEST(OpenVpnGateTest, ClientOptionsAndSpellingsTheEngineAcceptsPass) {
  for (const std::string& line : test::AcceptedLines()) {
    Status s = CheckOpenVpnProfilePolicy("client\n" + line + "\nverb 3\n");
    EXPECT_TRUE(s.ok()) << line << ": " << s.error();
  }
}

// Each hostile profile comes with the directive or line text its error must contain; ASSERT ends
// the case before the error of a passing status is searched.
TEST(OpenVpnGateTest, HostileProfilesAreRefusedNamingTheDirectiveOrLine) {
  for (const auto& [profile, named] : HostileProfiles()) {
    Status s = CheckOpenVpnProfilePolicy(profile);
    ASSERT_FALSE(s.ok()) << profile;
    EXPECT_NE(s.error().find(named), std::string::npos) << profile << "\n" << s.error();
  }
}

// Exact error texts: the directive is quoted and lines count from 1. The reason differs for an
// option not on the list, a key given as a file path, and a block still open at the end.
TEST(OpenVpnGateTest, ErrorTextShapes) {
  EXPECT_EQ(CheckOpenVpnProfilePolicy("client\nup /bin/touch\n").error(),
            "OpenVPN profile directive \"up\" on line 2 is not allowed: it is not on the "
            "allow-list of client options.");
  EXPECT_EQ(CheckOpenVpnProfilePolicy("key /etc/shadow\n").error(),
            "OpenVPN profile directive \"key\" on line 1 is not allowed: key and credential "
            "material must be given inline, not as a file path.");
  EXPECT_EQ(CheckOpenVpnProfilePolicy("client\n<ca>\nx\n").error(),
            "OpenVPN profile directive \"ca\" on line 2 is not allowed: the block is not closed.");
  // The explicit length 12 keeps the NUL inside the string. Without it the text would end after
  // "verb 3", and the "up" behind it would never reach the gate.
  EXPECT_EQ(CheckOpenVpnProfilePolicy(std::string("verb 3\0up x\n", 12)).error(),
            "OpenVPN profile line 1 is not allowed: it holds a control character.");
}

// Three documents must pass: the builder's document, a gRPC outbound with log, tun inbound, direct
// outbound and a route, and a bare httpupgrade transport.
TEST(SingBoxGateTest, BuilderDocumentsPass) {
  for (const std::string& document :
       {BuilderDocument(),
        std::string(R"({"log":{"level":"info","timestamp":true},"inbounds":[{"type":"tun"}],)"
                    R"("outbounds":[{"type":"vless","tag":"proxy-1","server":"a","server_port":1,)"
                    R"("uuid":"u","transport":{"type":"grpc","service_name":"s"}},)"
                    R"({"type":"direct","tag":"direct"}],"route":{"final":"proxy-1"}})"),
        std::string(R"({"outbounds":[{"type":"vless","transport":{"type":"httpupgrade",)"
                    R"("path":"/u","host":"h"}}]})")}) {
    Status s = CheckSingBoxConfigPolicy(document);
    EXPECT_TRUE(s.ok()) << document << ": " << s.error();
  }
}

// The refused field must appear in double quotes in the error, so a bare match of the word
// elsewhere in the message does not count.
TEST(SingBoxGateTest, HostileDocumentsAreRefusedNamingTheField) {
  for (const auto& [document, named] : HostileDocuments()) {
    Status s = CheckSingBoxConfigPolicy(document);
    ASSERT_FALSE(s.ok()) << document;
    EXPECT_NE(s.error().find("\"" + named + "\""), std::string::npos) << document << "\n"
                                                                      << s.error();
  }
}

TEST(SingBoxGateTest, TextThatIsNoJsonObjectIsRefused) {
  for (const char* text :
       {"{not json}", "[]", "{\"a\": }", "{\"log\":{}} trailing",
        "{ // the engine reads comments\n \"log\": {\"level\": \"warn\"} }",
        "{\"log\":{\"level\":\"info\" /* x */}}", "{\"log\":{\"level\":\"info\"}}//\r\"x\n"}) {
    Status s = CheckSingBoxConfigPolicy(text);
    ASSERT_FALSE(s.ok()) << text;
    EXPECT_EQ(s.error(), "sing-box configuration is not valid JSON.");
  }
}

// The engine reads the checked value serialised again: a comment that ends at
// a carriage return for one reader and at the line feed for another cannot
// turn allowed string values into keys.
TEST(SingBoxGateTest, TheEngineReadsTheCheckedValueAgain) {
  // For a reader that ends the line comment at the carriage return, "server" and "uuid" would
  // become keys. For one that ends it at the line feed, they sit inside a comment and a string.
  // The whole text is refused.
  const std::string smuggling =
      "{\"outbounds\":[{\"type\":\"vless\",\"tag\":\"a\",//\r\"server\":\"x\",\n"
      "\"uuid\":\"}]}//\"}]}";
  EXPECT_FALSE(PrepareSingBoxConfig(smuggling).ok());
  for (const std::string& document :
       {BuilderDocument(), std::string("{\"log\":{\"level\":\"info\"}}")}) {
    auto prepared = PrepareSingBoxConfig(document);
    ASSERT_TRUE(prepared.ok()) << prepared.error();
    // The prepared text parses to the same value as the input, so preparing changes only the form.
    EXPECT_EQ(nlohmann::json::parse(prepared.value()), nlohmann::json::parse(document));
    // Preparing the prepared text gives it back byte for byte: the serialised form is a fixed
    // point.
    auto again = PrepareSingBoxConfig(prepared.value());
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value(), prepared.value());
  }
  // Strings the engine would read with other meanings are written escaped.
  auto escaped = PrepareSingBoxConfig(R"({"outbounds":[{"type":"direct","tag":"a\u0000\"b\n"}]})");
  ASSERT_TRUE(escaped.ok()) << escaped.error();
  // Output is compact and keys come out sorted ("tag" before "type"). The NUL, the quote and the
  // line feed stay escaped inside the string.
  EXPECT_EQ(escaped.value(), R"({"outbounds":[{"tag":"a\u0000\"b\n","type":"direct"}]})");
}

TEST(SingBoxGateTest, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  // 100000 nested arrays under "log": a recursive reader without a depth limit would exhaust the
  // stack here instead of returning a refusal.
  const std::string deep = "{\"log\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_FALSE(CheckSingBoxConfigPolicy(deep).ok());
}

}  // namespace
}  // namespace tavrix::service
