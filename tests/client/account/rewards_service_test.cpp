// RewardsService against the simulator: the invitation, sign-in and version
// answers, the notice as the session keeps it, and the support chat page
// copied beside the app's data and handed to the URL launcher.
#include "account/rewards_service.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QUrlQuery>

#include "core/api_exception.h"
#include "pump_until.h"
#include "rewards_fixture.h"

using namespace tavrix::client;
using nlohmann::json;

namespace {

// Wraps a payload in the simulator's success envelope (code 200), so a fault entry can replace the
// normal answer with chosen data while the client still reads it as a success.
json envelope(const json& data) { return {{"code", 200}, {"msg", "success"}, {"data", data}}; }

// One guest session runs the rewards calls in an order the simulator's state needs: the sign-in
// status is read before and after signing in, and a second sign-in on the same day must throw.
TEST(RewardsServiceTest, ReadsTheInvitationSignInAndVersionAnswers) {
  rewards_test::RewardsClient c;
  c.signInGuest();

  // The expected share URL is built from the simulator's base URL and the invite code it issued,
  // so it follows the answer rather than a fixed value.
  const ShareInfo share = testkit::run(c.rewards->getShareInfo());
  EXPECT_FALSE(share.invite_code.isEmpty());
  EXPECT_EQ(share.share_url, c.sim.baseUrl() + "/invite?code=" + share.invite_code);
  EXPECT_EQ(share.invite_gift_duration, 1440);

  // signed_ goes from 0 to 1 across the sign-in, which shows that the status is read from the
  // server each time.
  EXPECT_EQ(testkit::run(c.rewards->getSignInfo()).signed_, 0);
  const SignInfo granted = testkit::run(c.rewards->signIn());
  EXPECT_EQ(granted.duration, 60);
  // signInSuccessText puts the granted minutes (60 here) into the success text.
  EXPECT_EQ(signInSuccessText(granted), QStringLiteral("签到成功！获得60分钟免费加速时间"));
  EXPECT_EQ(testkit::run(c.rewards->getSignInfo()).signed_, 1);
  // The repeated sign-in must throw ApiException; reaching ADD_FAILURE means it returned normally.
  try {
    testkit::run(c.rewards->signIn());
    ADD_FAILURE() << "a second sign-in on the same day succeeded";
  } catch (const ApiException& e) {
    EXPECT_EQ(e.message(), QStringLiteral("今日已签到"));
  }

  const VersionInfo version = testkit::run(c.rewards->getLatestVersion());
  EXPECT_EQ(version.version, QStringLiteral("1.0.1"));
  EXPECT_FALSE(version.force_update);
  EXPECT_EQ(version.download_url, c.sim.baseUrl() + "/download?version=1.0.1");
  // Keeps the query of the last recorded version request; nlohmann objects keep their keys sorted,
  // so dump() gives a stable string to compare.
  std::string query;
  for (const json& r : c.sim.requests())
    if (r["path"] == "/api/app/version/latest") query = r["query"].dump();
  EXPECT_EQ(query, R"({"channel":"","plat":"android"})");
}

// Each case arms a one-request fault on the sign-in path with its own data, then checks the text
// that signInSuccessText builds from the parsed answer.
TEST(RewardsServiceTest, SignInMessageAndForcedVersionAnswers) {
  struct Case {
    const char* name;
    json data;
    QString message;
  };
  // A duration given as the string "30" still reads as 30 minutes; 0, a negative value or no data
  // at all fall back to the 10-minute text.
  const std::vector<Case> cases = {
      {"minutes granted", {{"signed", 1}, {"duration", "30"}}, "签到成功！获得30分钟免费加速时间"},
      {"no minutes", {{"signed", 1}, {"duration", 0}}, "签到成功！获得10分钟免费加速时间"},
      {"negative minutes", {{"duration", -5}}, "签到成功！获得10分钟免费加速时间"},
      {"no data", nullptr, "签到成功！获得10分钟免费加速时间"},
  };
  rewards_test::RewardsClient c;
  c.signInGuest();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // With times set to 1, each case's fault answers only its own sign-in, so the loop needs no
    // reset between cases.
    c.sim.addFault({{"path", "/api/user/sign/add"}, {"envelope", envelope(k.data)}, {"times", 1}});
    EXPECT_EQ(signInSuccessText(testkit::run(c.rewards->signIn())), k.message);
  }

  // force_update arrives as the string "1" and must still read as true; the download URL carries
  // surrounding spaces.
  c.sim.addFault({{"path", "/api/app/version/latest"},
                  {"envelope", envelope({{"version", "2.0.0"},
                                         {"force_update", "1"},
                                         {"download_url", " https://dl.test/x "}})},
                  {"times", 1}});
  const VersionInfo forced = testkit::run(c.rewards->getLatestVersion());
  EXPECT_TRUE(forced.force_update);
  EXPECT_EQ(forced.version, QStringLiteral("2.0.0"));
}

TEST(RewardsServiceTest, TheNoticeIsOneLineAndTheSameNoticeNotifiesOnce) {
  rewards_test::RewardsClient c;
  // This fault has no times limit, so every notice fetch in this test gets the same three items.
  c.sim.addFault({{"path", "/api/cms/cms/notice"},
                  {"envelope", envelope(json::array({{{"content", "线路维护通知"}},
                                                     {{"content", "  "}},
                                                     {{"content", "新年活动 "}}}))}});
  // The three items, one of them blank and one with a trailing space, come back as a single line
  // with no trailing space.
  EXPECT_EQ(testkit::run(c.rewards->fetchNotice()), QStringLiteral("线路维护通知      新年活动"));
  // Clears the request log so that fetchedNotices counts only the fetches that initialize starts.
  c.sim.clearLogs();

  QStringList seen;  // the notice each time it changed in a notification
  // Appends a notice only when it differs from the last one recorded, so consecutive notifications
  // with the same text count once.
  QObject::connect(c.session, &SessionController::changed, [&] {
    if (seen.isEmpty() || seen.last() != c.session->notice()) seen << c.session->notice();
  });
  auto fetchedNotices = [&] {
    int n = 0;
    for (const json& r : c.sim.requests()) n += r["path"] == "/api/cms/cms/notice";
    return n;
  };
  // Each initialize fetches the notice in the background; the pumps wait for the request and for
  // the text to reach the session before the second start.
  testkit::run(c.session->initialize());
  ASSERT_TRUE(tavrix::test::PumpUntil([&] { return fetchedNotices() == 1; }));
  ASSERT_TRUE(tavrix::test::PumpUntil([&] { return !c.session->notice().isEmpty(); }));
  testkit::run(c.session->initialize());
  ASSERT_TRUE(tavrix::test::PumpUntil([&] { return fetchedNotices() == 2; }));
  // The second fetch brings the same text: it is not shown again.
  const QString text = QStringLiteral("线路维护通知      新年活动");
  // Keeps the event loop running for 200 ms so that a late duplicate notification would still be
  // caught; the joined list is printed on failure.
  EXPECT_TRUE(tavrix::test::StaysFalseFor(200, [&] { return seen.count(text) > 1; }))
      << seen.join('|').toStdString();
  EXPECT_EQ(c.session->notice(), text);
  EXPECT_EQ(seen.count(text), 1) << seen.join('|').toStdString();
}

// The page in the assets folder is copied to supportDir/meiqia/chatlink.html, and the file URL of
// that copy is handed to the launcher.
TEST(RewardsServiceTest, SupportChatCopiesThePageOnlyWhenItChanged) {
  rewards_test::RewardsClient c;
  const QByteArray page = "<!DOCTYPE html><title>在线客服</title>\n";
  c.writeChatAsset(page);
  const QString copy = c.supportDir + QStringLiteral("/meiqia/chatlink.html");
  ASSERT_EQ(c.rewards->chatPagePath(), copy);

  EXPECT_TRUE(testkit::run(c.rewards->openSupportChat()));
  EXPECT_EQ(testkit::readTextFile(copy).toUtf8(), page);
  ASSERT_EQ(c.launcher.launched.size(), 1);
  EXPECT_EQ(c.launcher.launched.last(), QUrl::fromLocalFile(copy));

  // Unchanged: the file is left alone (its old time stays).
  const QDateTime old = QDateTime::currentDateTime().addDays(-3);
  {
    QFile f(copy);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
  }
  EXPECT_TRUE(testkit::run(c.rewards->openSupportChat()));
  EXPECT_EQ(QFileInfo(copy).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());
  EXPECT_EQ(c.launcher.launched.size(), 2);

  // A stale copy is replaced.
  testkit::writeTextFile(copy, "old page");
  EXPECT_TRUE(testkit::run(c.rewards->openSupportChat()));
  EXPECT_EQ(testkit::readTextFile(copy).toUtf8(), page);
}

// Links from the vendor (payment pages, the update download, web pages)
// reach the desktop's handler only as web addresses; anything else is "not
// opened", logged by its scheme alone.
TEST(RewardsServiceTest, OnlyWebLinksFromTheVendorAreOpened) {
  struct Case {
    const char* url;
    bool opened;
  };
  // Upper-case HTTPS still opens. Other schemes, a relative path, an empty URL and an https
  // address with a single slash are all refused.
  const Case cases[] = {
      {"http://pay.example.com/order?token=s3cr3t", true},
      {"https://pay.example.com/order?token=s3cr3t", true},
      {"HTTPS://PAY.EXAMPLE.COM/order?token=s3cr3t", true},
      {"file:///etc/passwd?token=s3cr3t", false},
      {"javascript:alert('s3cr3t')", false},
      {"data:text/html,<b>s3cr3t</b>", false},
      {"ftp://files.example.com/client.exe?token=s3cr3t", false},
      {"/pay/order?token=s3cr3t", false},
      {"", false},
      {"https:/pay?token=s3cr3t", false},
  };
  rewards_test::RewardsClient c;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.url);
    const QUrl url(QString::fromUtf8(k.url));
    // isWebUrl, the free launchWebUrl and the service's launchWebUrl must agree. An opened link
    // reaches the launcher twice, once from each launch call, so the count is 2, and 0 otherwise.
    EXPECT_EQ(isWebUrl(url), k.opened);
    c.launcher.launched.clear();
    EXPECT_EQ(testkit::run(launchWebUrl(c.launcher, url)), k.opened);
    EXPECT_EQ(testkit::run(c.rewards->launchWebUrl(url)), k.opened);
    EXPECT_EQ(c.launcher.launched.size(), k.opened ? 2 : 0);
  }
  // Refused links are logged by scheme only, so the query marker must never appear in the
  // fixture's app.log.
  QFile log(c.dir.path() + QStringLiteral("/app.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(log.readAll());
  EXPECT_TRUE(text.contains("Link not opened: only http and https links are opened (scheme file)"))
      << text.toStdString();
  EXPECT_TRUE(text.contains("(scheme javascript)"));
  EXPECT_TRUE(text.contains("(scheme none)"));
  EXPECT_FALSE(text.contains("s3cr3t")) << text.toStdString();

  // A refused web link is logged without its query either.
  c.launcher.answer = rewards_test::RecordingLauncher::Answer::Refused;
  EXPECT_FALSE(
      testkit::run(c.rewards->launchWebUrl(QUrl("https://pay.example.com/o?token=s3cr3t"))));
  // Rewinds the open file so that readAll also returns the lines written since the first read.
  log.seek(0);
  EXPECT_FALSE(QString::fromUtf8(log.readAll()).contains("s3cr3t"));
}

// Each case gets a fresh client so that a missing asset or a blocked folder does not carry over to
// the next one.
TEST(RewardsServiceTest, SupportChatFailures) {
  struct Case {
    const char* name;
    bool asset;
    bool folderBlocked;
    rewards_test::RecordingLauncher::Answer answer;
    int launches;
  };
  using Answer = rewards_test::RecordingLauncher::Answer;
  // No launch happens when there is nothing to copy or the copy cannot be made; the launcher is
  // reached once when it refuses or fails. openSupportChat returns false in every case.
  const std::vector<Case> cases = {
      {"no asset", false, false, Answer::Opened, 0},
      {"folder cannot be made", true, true, Answer::Opened, 0},
      {"launch refused", true, false, Answer::Refused, 1},
      {"launch fails", true, false, Answer::Fails, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    rewards_test::RewardsClient c;
    if (k.asset) c.writeChatAsset("<p>客服</p>");
    if (k.folderBlocked) {
      // A plain file named meiqia sits where the copy's folder must go, so that folder cannot be
      // created.
      QDir().mkpath(c.supportDir);
      testkit::writeTextFile(c.supportDir + QStringLiteral("/meiqia"), "a file, not a folder");
    }
    c.launcher.answer = k.answer;
    EXPECT_FALSE(testkit::run(c.rewards->openSupportChat()));
    EXPECT_EQ(c.launcher.launched.size(), k.launches);
  }
}

}  // namespace
