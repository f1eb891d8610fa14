// The account operations the start-up uses, and the plan list, against the
// simulator: what a guest sign-in sends and keeps, sign-out on the server and
// locally, the platform the plans are found for.
#include "account/account_service.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrlQuery>

#include "account/commerce_service.h"
#include "core/api_client.h"
#include "core/api_exception.h"
#include "core/app_logger.h"
#include "core/preferences.h"
#include "core/uncaught_errors.h"
#include "testkit.h"

using namespace tavrix::client;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// A bare service stack without the client rig: preferences on a temporary folder with in-memory
// secrets, an ApiClient aimed at the simulator, and AccountService over both.
class AccountServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.reset();
    AppLogger::setLogFilePath(dir.path() + QStringLiteral("/app.log"));
    prefs = std::make_unique<Preferences>(
        Preferences::Options{dir.path() + QStringLiteral("/Tavrix/Tavrix加速器"),
                             std::make_shared<MemorySecretStore>(), 2000ms});
    // api is built from prefs, and account from both. So they are created in this order, which is
    // also the order of the member declarations below.
    api = std::make_unique<ApiClient>(ApiClient::optionsFor(prefs.get(), sim.baseUrl()));
    account = std::make_unique<AccountService>(*api, *prefs);
  }

  // The form fields of the last request to `path`, in order, as "name=value".
  QStringList lastForm(const std::string& path) {
    // Scans the log newest first, so the most recent request to path wins. Returns an empty list
    // when no request matches.
    const json all = sim.requests();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if ((*it)["path"] != path) continue;
      QStringList out;
      // The body is read as URL form data. FullyDecoded turns percent escapes back into text, so
      // values compare as plain strings.
      const QUrlQuery form(QString::fromStdString((*it)["body"].get<std::string>()));
      for (const auto& [name, value] : form.queryItems(QUrl::FullyDecoded))
        out << name + "=" + value;
      return out;
    }
    return {};
  }

  QTemporaryDir dir;
  testkit::Sim& sim = testkit::Sim::get();
  // Declared in dependency order so that destruction runs account, api, prefs, the reverse of
  // their creation.
  std::unique_ptr<Preferences> prefs;
  std::unique_ptr<ApiClient> api;
  std::unique_ptr<AccountService> account;
};

TEST_F(AccountServiceTest, GuestLoginSendsTheDeviceAndItsAttributionAndKeepsTheSession) {
  struct Case {
    std::string name;
    QString openinstall;  // stored attribution parameters (JSON text), empty for none
    QString channelCode;  // stored channel code, empty for none
    QString want;         // the fields after device_uuid and os
  };
  // A trace of the third case: channel is blank, so it falls back to channelCode " cc-2 " trimmed
  // to cc-2. from has no value of its own and takes channel-url u-9. The stored store-7 is
  // overridden, and the unknown key "other" is not sent. In the fourth case the attribution's own
  // channel_code and from win.
  const std::vector<Case> cases = {
      {"nothing stored",
       {},
       {},
       "shareCode= channel= link= from= bd_vid= channel_code= channel-url= api-version=1.0.0"},
      {"stored channel code",
       {},
       "store-7",
       "shareCode= channel=store-7 link= from= bd_vid= channel_code=store-7 channel-url= "
       "api-version=1.0.0"},
      {"attribution over the stored code",
       R"({"shareCode":"S1","channel":"  ","channelCode":" cc-2 ","link":"https://x.test/a?b=1",)"
       R"("channel-url":"u-9","bd_vid":"B","other":"x"})",
       "store-7",
       "shareCode=S1 channel=cc-2 link=https://x.test/a?b=1 from=u-9 bd_vid=B channel_code=cc-2 "
       "channel-url=u-9 api-version=1.0.0"},
      {"own channel_code and from",
       R"({"channel":"c1","channel_code":"code-3","from":"f"})",
       {},
       "shareCode= channel=c1 link= from=f bd_vid= channel_code=code-3 channel-url= "
       "api-version=1.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both stored values are rewritten every case, empty ones included, so nothing from an earlier
    // case leaks into the next.
    testkit::run(prefs->setString(QStringLiteral("openinstall_params"), c.openinstall));
    testkit::run(prefs->setString(QStringLiteral("channel_code"), c.channelCode));
    // The session is cleared so each guest sign-in starts without a token or user id.
    testkit::run(prefs->clearSession());

    const UserProfile guest = testkit::run(account->guestLogin());
    EXPECT_TRUE(guest.isGuest());
    EXPECT_EQ(testkit::run(prefs->readToken()), guest.access_token);
    EXPECT_EQ(testkit::run(prefs->userId()), QString::number(*guest.id));

    QStringList form = lastForm("/api/user/guest/login");
    // Guards the two takeFirst calls below, which need at least two fields.
    ASSERT_GE(form.size(), 2);
    EXPECT_EQ(form.takeFirst(), "device_uuid=" + testkit::run(prefs->deviceUuid()));
    EXPECT_EQ(form.takeFirst(), QStringLiteral("os=pc"));
    // Joining the remaining fields with spaces lets one expected string fix both the fields and
    // their order.
    EXPECT_EQ(form.join(' '), c.want);
  }
}

TEST_F(AccountServiceTest, QueryProfileReadsTheSignedInAccount) {
  const UserProfile guest = testkit::run(account->guestLogin());
  const UserProfile queried = testkit::run(account->queryProfile());
  EXPECT_EQ(queried.id, guest.id);
  EXPECT_TRUE(queried.isGuest());
  // The profile query sends an empty form.
  EXPECT_TRUE(lastForm("/api/user/profile/query").isEmpty());
}

TEST_F(AccountServiceTest, ServerLogoutEndsTheLocalSessionWhateverTheServerAnswers) {
  struct Case {
    std::string name;
    json fault;         // on the logout request
    bool unreachable;   // the API is down altogether
    QString wantError;  // "" when it succeeds
  };
  // The local session ends in every case. A business error from the server is not reported, while
  // an HTTP error status or an unreachable server still surfaces as the call's error.
  const std::vector<Case> cases = {
      {"accepted", nullptr, false, {}},
      {"business error", {{"code", 500}, {"msg", "退出失败"}}, false, {}},
      {"HTTP error", {{"status", 502}, {"body", ""}}, false, "网络请求失败 502"},
      {"network down", nullptr, true, "<any>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.reset();
    const UserProfile guest = testkit::run(account->guestLogin());
    if (!c.fault.is_null()) {
      json fault = c.fault;
      fault["path"] = "/api/user/login/logout";
      sim.addFault(fault);
    }
    // A client aimed at a closed local port, used only by the unreachable case, so the request
    // gets no HTTP answer at all.
    ApiClient down(ApiClient::optionsFor(
        prefs.get(), QStringLiteral("http://127.0.0.1:%1").arg(testkit::closedPort())));
    // Both services share prefs, so a session cleared through either one shows up in the checks
    // below.
    AccountService service(c.unreachable ? down : *api, *prefs);

    QString error;
    try {
      testkit::run(service.serverLogout());
    } catch (...) {
      error = errorText(std::current_exception());
    }
    // "<any>" marks the case whose exact text the test does not fix, so only the presence of an
    // error is checked.
    if (c.wantError == "<any>") {
      EXPECT_FALSE(error.isEmpty());
    } else {
      EXPECT_EQ(error, c.wantError);
    }
    // Token and user id are gone even when serverLogout threw.
    EXPECT_FALSE(testkit::run(prefs->readToken()));
    EXPECT_FALSE(testkit::run(prefs->userId()));

    // The server forgets the token when it took the request.
    if (c.name == "accepted") {
      // Putting the old token back shows the server itself dropped it: a query made with it must
      // fail with 401.
      testkit::run(prefs->saveToken(guest.access_token));
      try {
        testkit::run(account->queryProfile());
        ADD_FAILURE() << "the token still works";
      } catch (const ApiException& e) {
        EXPECT_EQ(e.code(), 401);
      }
    }
  }
}

TEST_F(AccountServiceTest, PlansComeForThePcElseForAndroid) {
  const json empty = {{"code", 200}, {"msg", "success"}, {"data", json::array()}};
  struct Case {
    std::string name;
    int emptyLists;  // how many plan lists answer empty
    QString wantPlatform;
    int wantPlans;
    QStringList wantAsked;
  };
  // The pc list is asked for first. An empty answer makes the service ask for android, and when
  // both are empty the platform stays pc with no plans. emptyLists is how many of those answers
  // the fault empties, in order.
  const std::vector<Case> cases = {
      {"pc", 0, "pc", 5, {"pc"}},
      {"android only", 1, "android", 5, {"pc", "android"}},
      {"none", 2, "pc", 0, {"pc", "android"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.reset();
    if (c.emptyLists > 0)
      sim.addFault({{"path", "/api/product/list"}, {"envelope", empty}, {"times", c.emptyLists}});
    // A new CommerceService in each case, so no platform from an earlier case carries over.
    CommerceService commerce(*api);
    const QList<Product> plans = testkit::run(commerce.listProducts());
    EXPECT_EQ(plans.size(), c.wantPlans);
    EXPECT_EQ(commerce.platform(), c.wantPlatform);

    QStringList asked;
    for (const json& r : sim.requests()) {
      if (r["path"] != "/api/product/list") continue;
      const QUrlQuery form(QString::fromStdString(r["body"].get<std::string>()));
      // Every plan-list request must say it is not a sandbox.
      EXPECT_EQ(form.queryItemValue(QStringLiteral("isSandbox")), QStringLiteral("false"));
      asked << form.queryItemValue(QStringLiteral("platform"));
    }
    EXPECT_EQ(asked, c.wantAsked);
  }
}

}  // namespace
