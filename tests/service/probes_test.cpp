// Tunnel probes against a local HTTPS server with the test's own CA.
#include "probes.h"

#include <gtest/gtest.h>

#include <chrono>

#include "probe_server.h"
#include "scoped_env.h"
#include "test_pki.h"

namespace tavrix::service {
namespace {

// Each test gets a fresh server whose hit counters start at 0, on a free port of 127.0.0.1. Both
// probe hosts reach that one server.
class ProbeTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto& pki = test::TestPki::Shared();
    server_ = std::make_unique<test::ProbeServer>(pki.probeCert(), pki.probeKey());
    ASSERT_TRUE(server_->valid());
    ASSERT_GT(server_->Start("127.0.0.1"), 0);
    settings_.hostA = "localhost";
    settings_.hostB = "127.0.0.1";
    settings_.port = server_->port();
    // The server's certificate is signed by the test CA, so the CA file must be given. The pause
    // is cut to 100 ms to keep the two-pass test short.
    settings_.caFile = pki.ca();
    settings_.passPause = std::chrono::milliseconds(100);
  }

  std::unique_ptr<test::ProbeServer> server_;
  ProbeSettings settings_;
};

TEST_F(ProbeTest, StatusCodesDecideSuccess) {
  struct Case {
    int status;
    bool expected;
  };
  // Statuses 200 through 399 count as success, the 301 with its Location header included; 400 and
  // above fail.
  for (const Case& c : {Case{204, true}, Case{200, true}, Case{301, true}, Case{399, true},
                        Case{404, false}, Case{503, false}, Case{400, false}}) {
    server_->statusA = c.status;
    EXPECT_EQ(ProbeUrl(settings_, settings_.hostA, kProbePathA), c.expected) << c.status;
  }
  EXPECT_EQ(server_->lastUserAgent, "TavrixVpnSvc/1.0");
}

TEST_F(ProbeTest, HostBIsNotContactedWhenHostAAnswers) {
  EXPECT_TRUE(ProbeTunnel(settings_));
  EXPECT_EQ(server_->hitsA.load(), 1);
  EXPECT_EQ(server_->hitsB.load(), 0);
}

TEST_F(ProbeTest, HostBAnswersWhenHostAFails) {
  server_->statusA = 503;
  EXPECT_TRUE(ProbeTunnel(settings_));
  EXPECT_EQ(server_->hitsA.load(), 1);
  EXPECT_EQ(server_->hitsB.load(), 1);
}

// With both paths failing, each of the two passes asks A, then B, then pauses. So at least 2 × 100
// ms pass and each counter ends at 2.
TEST_F(ProbeTest, FalseAfterTwoPassesWithTheirPauses) {
  server_->statusA = 404;
  server_->statusB = 503;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ProbeTunnel(settings_));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2 * settings_.passPause);
  EXPECT_EQ(server_->hitsA.load(), 2);
  EXPECT_EQ(server_->hitsB.load(), 2);
}

// Without the test CA the TLS handshake fails before any request is read, so the handler never
// runs and hitsA stays 0.
TEST_F(ProbeTest, CertificatesAreAlwaysVerified) {
  ProbeSettings untrusted = settings_;
  untrusted.caFile.clear();  // the system store does not know the test CA
  EXPECT_FALSE(ProbeUrl(untrusted, "localhost", kProbePathA));
  EXPECT_EQ(server_->hitsA.load(), 0);
}

TEST_F(ProbeTest, NothingListeningIsAFailure) {
  ProbeSettings closed = settings_;
  server_->Stop();
  EXPECT_FALSE(ProbeUrl(closed, "localhost", kProbePathA));
}

TEST(ProbeSettingsTest, EnvironmentOverridesBuildDefaults) {
  ProbeSettings s;
  {
    test::ScopedEnv env({{"TAVRIX_PROBE_HOST_A", "a.test"},
                         {"TAVRIX_PROBE_HOST_B", "b.test"},
                         {"TAVRIX_PROBE_PORT", "8443"},
                         {"TAVRIX_PROBE_CA_FILE", "/tmp/ca.pem"}});
    s = CurrentProbeSettings();
    EXPECT_EQ(s.hostA, "a.test");
    EXPECT_EQ(s.hostB, "b.test");
    EXPECT_EQ(s.port, 8443);
    EXPECT_EQ(s.caFile, "/tmp/ca.pem");
    // A port of 99999 is out of range and gives the default 443.
    env.Set("TAVRIX_PROBE_PORT", "99999");
    EXPECT_EQ(CurrentProbeSettings().port, 443);
  }
  // std::nullopt unsets each variable so the build defaults show through: non-empty hosts, port
  // 443, no CA file, timeouts summing to 23 s, and a one-second pause.
  test::ScopedEnv none({{"TAVRIX_PROBE_HOST_A", std::nullopt},
                        {"TAVRIX_PROBE_HOST_B", std::nullopt},
                        {"TAVRIX_PROBE_PORT", std::nullopt},
                        {"TAVRIX_PROBE_CA_FILE", std::nullopt}});
  s = CurrentProbeSettings();
  EXPECT_FALSE(s.hostA.empty());
  EXPECT_FALSE(s.hostB.empty());
  EXPECT_EQ(s.port, 443);
  EXPECT_TRUE(s.caFile.empty());
  EXPECT_EQ(s.resolveTimeout + s.connectTimeout + s.sendTimeout + s.receiveTimeout,
            std::chrono::milliseconds(23000));
  EXPECT_EQ(s.passPause, std::chrono::milliseconds(1000));
}

}  // namespace
}  // namespace tavrix::service
