// ApiClient against the simulator over the real Qt network stack.
#include "core/api_client.h"

#include <gtest/gtest.h>
#include <tavrix/build_settings.h>

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>

#include "core/account_records.h"
#include "core/app_info_records.h"
#include "core/app_logger.h"
#include "core/device_records.h"
#include "core/node_records.h"
#include "core/order_records.h"
#include "core/plan_records.h"
#include "core/preferences.h"
#include "raw_http_server.h"
#include "testkit.h"

using namespace tavrix::client;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// HTTP header names are case-insensitive, so the match ignores case; the "<absent>" sentinel lets
// a missing header be checked with EXPECT_EQ like any other value.
std::string header(const json& request, const std::string& name) {
  for (auto it = request["headers"].begin(); it != request["headers"].end(); ++it) {
    if (strcasecmp(it.key().c_str(), name.c_str()) == 0) return it.value().get<std::string>();
  }
  return "<absent>";
}

class ApiClientTest : public ::testing::Test {
 protected:
  // Each test starts from a reset simulator, a log file inside its own temporary directory, and a
  // fresh in-memory secret store handed to Preferences.
  void SetUp() override {
    sim.reset();
    AppLogger::setLogFilePath(dir.path() + QStringLiteral("/app.log"));
    store = std::make_shared<MemorySecretStore>();
    prefs = std::make_unique<Preferences>(
        Preferences::Options{dir.path() + QStringLiteral("/Tavrix/Tavrix加速器"), store, 2000ms});
    // Counting sessionExpired emissions lets tests check that a rejected session is reported
    // exactly once per call and not at all for other failures.
    QObject::connect(prefs.get(), &Preferences::sessionExpired, [this] { ++expiredEvents; });
  }

  std::unique_ptr<ApiClient> makeClient(std::chrono::milliseconds timeout = 20s,
                                        QString base = {}) {
    // optionsFor derives the client options from the preferences; an empty base falls back to the
    // simulator's URL, and only the timeout is overridden.
    auto options = ApiClient::optionsFor(prefs.get(), base.isEmpty() ? sim.baseUrl() : base);
    options.timeout = timeout;
    return std::make_unique<ApiClient>(options);
  }

  // Searching newest first returns the latest request to a path when earlier cases hit the same
  // path; a null json means no request reached it.
  json lastRequest(const std::string& path) {
    const json all = sim.requests();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      if ((*it)["path"] == path) return *it;
    }
    return json();
  }

  // The ApiException of a call, or code 0 and "<none>" when it succeeded.
  template <typename F>
  std::pair<qint64, QString> apiError(F&& call) {
    try {
      call();
    } catch (const ApiException& e) {
      return {e.code(), e.message()};
    }
    return {0, QStringLiteral("<none>")};
  }

  QTemporaryDir dir;
  // get() returns one shared simulator, which is why SetUp resets it before each test.
  testkit::Sim& sim = testkit::Sim::get();
  std::shared_ptr<MemorySecretStore> store;
  std::unique_ptr<Preferences> prefs;
  int expiredEvents = 0;
};

TEST_F(ApiClientTest, SendsIdentifyingHeadersAndOmitsEmptyCredentials) {
  struct Case {
    std::optional<QString> token;
    QString userId;
    std::string wantAuthorization;
    std::string wantUserId;
  };
  // The token is trimmed of spaces and tabs before "Bearer " is prefixed; a blank token and no
  // token both drop Authorization, and an empty userId drops the userId header.
  const Case cases[] = {
      {QStringLiteral("  tk_abc \t"), QStringLiteral("42"), "Bearer tk_abc", "42"},
      {QStringLiteral("    "), QString(), "<absent>", "<absent>"},
      {std::nullopt, QString(), "<absent>", "<absent>"},
  };
  auto client = makeClient();
  for (const Case& c : cases) {
    // Clearing the store between cases keeps the previous case's token from reaching the next
    // request.
    store->values.clear();
    if (c.token) testkit::run(prefs->saveToken(*c.token));
    testkit::run(prefs->saveUserId(c.userId));
    // The client is built once, so these cases also show that credentials are read from the
    // preferences on each call, not captured when the client was made.
    testkit::run(client->postForm(QStringLiteral("/api/cms/cms/notice")));
    const json req = lastRequest("/api/cms/cms/notice");
    SCOPED_TRACE(c.wantAuthorization);
    EXPECT_EQ(header(req, "Authorization"), c.wantAuthorization);
    EXPECT_EQ(header(req, "userId"), c.wantUserId);
    EXPECT_EQ(header(req, "Accept"), "application/json");
    EXPECT_EQ(header(req, "oem"), "windows");
    EXPECT_EQ(header(req, "version"), "1");
    EXPECT_EQ(header(req, "User-Agent"), "TavrixDesktop/1.0 (windows)");
    // rfind(prefix, 0) == 0 is a starts-with test: only the "windows " prefix of brand is fixed
    // here.
    EXPECT_EQ(header(req, "brand").rfind("windows ", 0), 0u);
    EXPECT_EQ(header(req, "sign"), "desktop-client");
    // Checking only the prefix leaves room for a charset parameter after the media type.
    EXPECT_EQ(header(req, "Content-Type").rfind("application/x-www-form-urlencoded", 0), 0u);
  }

  // The full list in order; "qudao" goes out with an empty value.
  const auto headers =
      ApiClient::buildHeaders(QStringLiteral(" t "), QStringLiteral("7"), "application/json");
  QStringList names;
  for (const auto& [name, value] : headers) names << QString::fromLatin1(name);
  EXPECT_EQ(
      names.join(QLatin1Char(',')),
      QStringLiteral(
          "Accept,oem,qudao,version,User-Agent,brand,sign,userId,Authorization,Content-Type"));
  // Index 2 is "qudao" in the order above; it is sent with an empty value rather than left out.
  EXPECT_EQ(headers[2].second, QByteArray(""));

  // A GET carries no body, so no Content-Type goes out; a query item with an empty value is still
  // sent as "channel=".
  testkit::run(client->getJson(QStringLiteral("/api/app/version/latest"),
                               {{QStringLiteral("plat"), QStringLiteral("android")},
                                {QStringLiteral("channel"), QString()}}));
  const json get = lastRequest("/api/app/version/latest");
  EXPECT_EQ(header(get, "Content-Type"), "<absent>");
  EXPECT_EQ(get["query"]["plat"], "android");
  EXPECT_EQ(get["query"]["channel"], "");

  // postJson with no payload still labels the request application/json.
  testkit::run(client->postJson(QStringLiteral("/api/server/routingTable/smartConfig")));
  EXPECT_EQ(header(lastRequest("/api/server/routingTable/smartConfig"), "Content-Type"),
            "application/json");
}

TEST_F(ApiClientTest, JoinsBaseAndPathWithExactlyOneSlash) {
  struct Case {
    const char* base;
    const char* path;
    const char* want;
  };
  // A path segment on the base ("/v2") is kept, and every run of slashes in the path collapses, so
  // "//api//user/code" becomes "api/user/code" after exactly one slash.
  const Case cases[] = {
      {"https://api.example/", "api/user/code", "https://api.example/api/user/code"},
      {"https://api.example", "/api/user/code", "https://api.example/api/user/code"},
      {"https://api.example/v2/", "//api//user/code", "https://api.example/v2/api/user/code"},
  };
  for (const Case& c : cases) {
    // Only the base and the timeout are set in these Options; buildUrl is checked without sending
    // anything.
    ApiClient client(ApiClient::Options{QString::fromLatin1(c.base), {}, {}, {}, 20s});
    EXPECT_EQ(client.buildUrl(QString::fromLatin1(c.path)).toString(), QString::fromLatin1(c.want))
        << c.path;
  }
  // The real request with a trailing "/" on the base and no leading "/" on the path.
  auto client = makeClient(20s, sim.baseUrl() + QStringLiteral("/"));
  testkit::run(client->postForm(QStringLiteral("api/server/node/level")));
  // A non-null record means the simulator received the request at the normalized path.
  EXPECT_FALSE(lastRequest("/api/server/node/level").is_null());
}

TEST_F(ApiClientTest, EncodesFormFieldsAndKeepsSecretsOutOfTheLog) {
  auto client = makeClient();
  // Fields holds QJsonValues of mixed kinds: the boolean is sent as "false", the number as "42",
  // and the null value as a present item with an empty value.
  const Fields fields{{QStringLiteral("platform"), QStringLiteral("pc")},
                      {QStringLiteral("account"), QStringLiteral("a+b c&d@x.cn")},
                      {QStringLiteral("password"), QStringLiteral("S3cret!pw")},
                      {QStringLiteral("isSandbox"), false},
                      {QStringLiteral("node_id"), 42},
                      {QStringLiteral("empty"), QJsonValue()}};
  testkit::run(client->postForm(QStringLiteral("/api/product/list"), fields));
  const json req = lastRequest("/api/product/list");
  QUrlQuery form(QString::fromStdString(req["body"].get<std::string>()));
  // The account holds '+', ' ', '&' and '@'; getting it back exactly after full decoding shows
  // each was percent-encoded, so '+' was not read back as a space and '&' did not split the field.
  EXPECT_EQ(form.queryItemValue(QStringLiteral("account"), QUrl::FullyDecoded),
            QStringLiteral("a+b c&d@x.cn"));
  EXPECT_EQ(form.queryItemValue(QStringLiteral("isSandbox")), QStringLiteral("false"));
  EXPECT_EQ(form.queryItemValue(QStringLiteral("node_id")), QStringLiteral("42"));
  EXPECT_TRUE(form.hasQueryItem(QStringLiteral("empty")));
  EXPECT_EQ(form.queryItemValue(QStringLiteral("empty")), QString());

  // The request is logged with method, full URL and body, but the password value is replaced by
  // "<redacted>" and its text never appears; the reply line summarises data as a list length
  // instead of dumping it.
  const QString log = testkit::readTextFile(AppLogger::logFilePath());
  EXPECT_TRUE(log.contains(QStringLiteral("API POST form ") + sim.baseUrl() +
                           QStringLiteral("/api/product/list body=")));
  EXPECT_TRUE(log.contains(QStringLiteral("\"password\":\"<redacted>\"")));
  EXPECT_FALSE(log.contains(QStringLiteral("S3cret")));
  EXPECT_TRUE(
      log.contains(QStringLiteral("API HTTP 200 code=200 msg=success data=List(length=5)")));
}

TEST_F(ApiClientTest, EnvelopeCodesAndMessages) {
  struct Case {
    json fault;  // what the server answers
    qint64 wantCode;
    const char* wantMessage;  // "<none>": unwrap succeeds
  };
  // Code 200 succeeds as a number, the string "200" or 200.0. A non-numeric or missing code gives
  // -1 with the server's msg; a null or missing msg gives the default failure text; an empty msg
  // stays empty; a numeric msg is rendered as "12.5"; an empty body gives -1 with the default
  // text.
  const Case cases[] = {
      {{{"envelope", {{"code", "200"}, {"msg", "ok"}, {"data", {{"version", "2.0"}}}}}},
       0,
       "<none>"},
      {{{"envelope", {{"code", 200.0}, {"data", nullptr}}}}, 0, "<none>"},
      {{{"envelope", {{"code", "abc"}, {"msg", "坏代码"}}}}, -1, "坏代码"},
      {{{"envelope", {{"msg", "缺少代码"}}}}, -1, "缺少代码"},
      {{{"envelope", {{"code", 1001}, {"msg", nullptr}}}}, 1001, "请求失败"},
      {{{"envelope", {{"code", 1001}}}}, 1001, "请求失败"},
      {{{"envelope", {{"code", 1002}, {"msg", ""}}}}, 1002, ""},
      {{{"envelope", {{"code", 1003}, {"msg", 12.5}}}}, 1003, "12.5"},
      {{{"body", ""}}, -1, "请求失败"},
      // Codes beyond 32 bits keep their value: 2^32 + 200 is no success.
      {{{"envelope", {{"code", 4294967496LL}, {"msg", "溢出"}}}}, 4294967496LL, "溢出"},
      {{{"envelope", {{"code", "4294967697"}, {"msg", "溢出"}}}}, 4294967697LL, "溢出"},
  };
  auto client = makeClient();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault.dump());
    // Faults are cleared each round so only this case's answer is in effect for the path.
    sim.clearFaults();
    json fault = c.fault;
    fault["path"] = "/api/app/version/latest";
    sim.addFault(fault);
    // The error may come from getJson or from unwrap; apiError catches it either way and reports
    // code and message.
    const auto [code, message] = apiError([&] {
      const QJsonObject result =
          testkit::run(client->getJson(QStringLiteral("/api/app/version/latest")));
      unwrap(result, [](const QJsonValue& data) { return VersionInfo::fromJson(data); });
    });
    EXPECT_EQ(code, c.wantCode);
    EXPECT_EQ(message, QString::fromUtf8(c.wantMessage));
  }
  // None of these envelope codes count as a rejected session.
  EXPECT_EQ(expiredEvents, 0);
}

TEST_F(ApiClientTest, HttpFailuresAndNonObjectBodies) {
  struct Case {
    json fault;
    int wantCode;
    const char* wantMessage;
  };
  // A 500 or 502 status wins over any envelope in its body: the status becomes the code and the
  // message is the generic network text with the status appended. A body that is JSON but not an
  // object gives -1 and the format message, even under a 404 status.
  const Case cases[] = {
      {{{"status", 500}, {"envelope", {{"code", 1001}, {"msg", "服务器内部错误"}}}},
       500,
       "网络请求失败 500"},
      {{{"status", 502}, {"body", ""}}, 502, "网络请求失败 502"},
      {{{"body", "[1,2,3]"}}, -1, "接口返回格式异常"},
      {{{"body", "\"just text\""}}, -1, "接口返回格式异常"},
      {{{"status", 404}, {"body", "42"}}, -1, "接口返回格式异常"},
  };
  auto client = makeClient();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault.dump());
    sim.clearFaults();
    json fault = c.fault;
    fault["path"] = "/api/cms/cms/notice";
    sim.addFault(fault);
    const auto [code, message] =
        apiError([&] { testkit::run(client->postForm(QStringLiteral("/api/cms/cms/notice"))); });
    EXPECT_EQ(code, c.wantCode);
    EXPECT_EQ(message, QString::fromUtf8(c.wantMessage));
  }
  const QString log = testkit::readTextFile(AppLogger::logFilePath());
  // Both non-object bodies are logged at ERROR with the HTTP status they came with.
  EXPECT_TRUE(log.contains(QStringLiteral("[ERROR] API HTTP 200 returned non-map body")));
  EXPECT_TRUE(log.contains(QStringLiteral("[ERROR] API HTTP 404 returned non-map body")));

  // A body that is not JSON at all is a decoding error, not an ApiException.
  sim.clearFaults();
  // A body that isn't JSON escapes as std::runtime_error and never becomes an ApiException with a
  // code.
  sim.addFault({{"path", "/api/cms/cms/notice"}, {"body", "<html>oops</html>"}});
  EXPECT_THROW(testkit::run(client->postForm(QStringLiteral("/api/cms/cms/notice"))),
               std::runtime_error);
  sim.clearFaults();
  // Raw bytes given through body_hex likewise fail decoding with std::runtime_error.
  sim.addFault({{"path", "/api/cms/cms/notice"},
                {"body_hex", "7b22636f6465223a3230302c226d7367223a22fffe227d"}});
  EXPECT_THROW(testkit::run(client->postForm(QStringLiteral("/api/cms/cms/notice"))),
               std::runtime_error);
  EXPECT_EQ(expiredEvents, 0);
}

TEST_F(ApiClientTest, RejectedSessionClearsCredentialsOncePerCall) {
  auto client = makeClient();
  auto signIn = [&] {
    testkit::run(prefs->saveToken(QStringLiteral("tk_live")));
    testkit::run(prefs->saveUserId(QStringLiteral("10002")));
  };

  // HTTP 401 with an empty body.
  signIn();
  // "times": 1 limits the fault to a single answer, so the next signIn and call meet the next
  // fault or normal behaviour.
  sim.addFault({{"path", "/api/user/profile/query"}, {"status", 401}, {"body", ""}, {"times", 1}});
  auto [code, message] =
      apiError([&] { testkit::run(client->postForm(QStringLiteral("/api/user/profile/query"))); });
  EXPECT_EQ(code, 401);
  EXPECT_EQ(message, QStringLiteral("网络请求失败 401"));
  // The event loop is pumped until the signal is counted, and only then are the token and userId
  // checked to be gone.
  ASSERT_TRUE(tavrix::test::PumpUntil([&] { return expiredEvents == 1; }));
  EXPECT_EQ(testkit::run(prefs->readToken()), std::nullopt);
  EXPECT_EQ(testkit::run(prefs->userId()), std::nullopt);
  // Watching for 100 ms confirms the one rejected call produced no second emission.
  EXPECT_TRUE(tavrix::test::StaysFalseFor(100, [&] { return expiredEvents > 1; }));
  EXPECT_EQ(expiredEvents, 1);
  EXPECT_TRUE(
      testkit::readTextFile(AppLogger::logFilePath())
          .contains(QStringLiteral("[WARN] API session expired; local credentials cleared")));

  // Envelope code 100 inside an HTTP 200: unwrap still raises the envelope error.
  signIn();
  // Envelope code 100 inside HTTP 200 also ends the session: the event count reaches 2 and the
  // token is cleared, while the envelope's own code and msg reach the caller.
  sim.addFault({{"path", "/api/user/profile/query"},
                {"code", 100},
                {"msg", "账号已在其他设备登录"},
                {"times", 1}});
  std::tie(code, message) = apiError([&] {
    unwrap(testkit::run(client->postForm(QStringLiteral("/api/user/profile/query"))),
           UserProfile::fromJson);
  });
  EXPECT_EQ(code, 100);
  EXPECT_EQ(message, QStringLiteral("账号已在其他设备登录"));
  ASSERT_TRUE(tavrix::test::PumpUntil([&] { return expiredEvents == 2; }));
  EXPECT_EQ(testkit::run(prefs->readToken()), std::nullopt);

  // HTTP 401 whose body is JSON but not an object leaves the session alone.
  signIn();
  // A 401 whose body is JSON but not an object is reported as a format error (-1) instead, and the
  // token saved by signIn stays in place.
  sim.addFault(
      {{"path", "/api/user/profile/query"}, {"status", 401}, {"body", "[]"}, {"times", 1}});
  std::tie(code, message) =
      apiError([&] { testkit::run(client->postForm(QStringLiteral("/api/user/profile/query"))); });
  EXPECT_EQ(code, -1);
  EXPECT_EQ(message, QStringLiteral("接口返回格式异常"));
  EXPECT_TRUE(tavrix::test::StaysFalseFor(100, [&] { return expiredEvents > 2; }));
  EXPECT_EQ(expiredEvents, 2);
  EXPECT_EQ(testkit::run(prefs->readToken()), QStringLiteral("tk_live"));
}

TEST_F(ApiClientTest, TimeLimitCoversTheWholeResponse) {
  // The 300 ms limit is far below the simulator's 1500 ms delay, so the call ends with code -2 and
  // the timeout text.
  auto client = makeClient(300ms);
  sim.addFault({{"path", "/api/server/node/region"}, {"delay_ms", 1500}, {"times", 1}});
  const auto [code, message] =
      apiError([&] { testkit::run(client->postForm(QStringLiteral("/api/server/node/region"))); });
  EXPECT_EQ(code, -2);
  EXPECT_EQ(message, QStringLiteral("网络请求超时"));
  // The next call is unaffected.
  EXPECT_NO_THROW(testkit::run(client->postForm(QStringLiteral("/api/server/node/region"))));
}

TEST_F(ApiClientTest, TransportErrorsPassThroughUnchanged) {
  // closedPort gives a port with nothing listening; the refused connection must surface as
  // NetworkError whose text mentions "refused", never as an ApiException.
  auto client = makeClient(5s, QStringLiteral("http://127.0.0.1:%1").arg(testkit::closedPort()));
  try {
    testkit::run(client->postForm(QStringLiteral("/api/user/guest/login")));
    FAIL() << "expected a transport error";
  } catch (const ApiException&) {
    FAIL() << "a refused connection is not an API error";
  } catch (const NetworkError& e) {
    EXPECT_TRUE(
        QString::fromUtf8(e.what()).contains(QStringLiteral("refused"), Qt::CaseInsensitive))
        << e.what();
  }
}

TEST_F(ApiClientTest, GuestSignInThenAuthenticatedCalls) {
  auto client = makeClient();
  // The device uuid from the preferences is sent at guest sign-in; the device list later shows the
  // simulator recorded it as the current device.
  const QString uuid = testkit::run(prefs->deviceUuid());
  const UserProfile guest = unwrap(
      testkit::run(client->postForm(
          QStringLiteral("/api/user/guest/login"),
          {{QStringLiteral("device_uuid"), uuid}, {QStringLiteral("os"), QStringLiteral("pc")}})),
      UserProfile::fromJson);
  ASSERT_TRUE(guest.isGuest());
  ASSERT_FALSE(guest.access_token.isEmpty());
  // Saving the guest's token and id is what makes the later calls authenticated; the final
  // Authorization check confirms the token was sent as a bearer.
  testkit::run(prefs->saveToken(guest.access_token));
  testkit::run(prefs->saveUserId(QString::number(*guest.id)));

  const UserProfile me =
      unwrap(testkit::run(client->postForm(QStringLiteral("/api/user/profile/query"))),
             UserProfile::fromJson);
  EXPECT_EQ(me.id, guest.id);
  EXPECT_EQ(me.displayName(), QStringLiteral("游客账号"));
  EXPECT_TRUE(me.hasValidPlan());

  const auto groups = unwrap(
      testkit::run(client->postForm(QStringLiteral("/api/server/node/region"))), parseNodeGroups);
  ASSERT_GE(groups.size(), 3);
  EXPECT_EQ(groups[0].title, QStringLiteral("香港"));
  const NodeConfig config =
      unwrap(testkit::run(
                 client->postForm(QStringLiteral("/api/server/node/config"),
                                  {{QStringLiteral("node_id"), QStringLiteral("102")},
                                   {QStringLiteral("enable_network_optimize"), QStringLiteral("1")},
                                   {QStringLiteral("client_type"), QStringLiteral("pc")}})),
             NodeConfig::fromJson);
  EXPECT_TRUE(config.isSingBox());
  EXPECT_FALSE(config.subscribe_body.isEmpty());
  // With node 102 requested and a singbox config returned, effectiveNodeId gives back 102.
  EXPECT_EQ(config.effectiveNodeId(102), 102);

  const auto devices = unwrap(testkit::run(client->postForm(QStringLiteral("/api/cms/devices"))),
                              DeviceRecord::listFromJson);
  ASSERT_EQ(devices.size(), 1);
  EXPECT_TRUE(devices[0].isCurrent(uuid));
  EXPECT_EQ(header(lastRequest("/api/cms/devices"), "Authorization"),
            "Bearer " + guest.access_token.toStdString());
}

using testkit::RawHttpServer;

// What a call ended with: "ok", "api <code> <message>", "network" or "other".
template <typename F>
std::string outcome(F&& call) {
  // Catch order runs from ApiException to NetworkError to any std::exception, so each case is
  // reported by the first of these types it matches; "other" carries what() for diagnosis.
  try {
    call();
    return "ok";
  } catch (const ApiException& e) {
    return "api " + std::to_string(e.code()) + " " + e.message().toStdString();
  } catch (const NetworkError&) {
    return "network";
  } catch (const std::exception& e) {
    return std::string("other ") + e.what();
  }
}

QByteArray paddedEnvelope(qint64 size) {
  // The envelope comes out exactly size bytes: the prefix is 36 bytes and the closing quote and
  // brace add 2, so size 100 gets 62 filler 'a's.
  QByteArray body = R"({"code":200,"msg":"success","data":")";
  body += QByteArray(size - body.size() - 2, 'a');
  return body + "\"}";
}

TEST_F(ApiClientTest, HostileAnswersFailClearly) {
  // 8 * 1024 * 1024 = 8388608 bytes, the figure the log line below reports.
  constexpr qint64 kCap = 8 * 1024 * 1024;
  const std::string tooLarge = "api -3 接口返回数据过大";
  struct Case {
    const char* name;
    RawHttpServer::Answer answer;
    std::string want;
  };
  // A body of exactly the cap passes and one byte more fails with code -3. With no Content-Length
  // and the connection closed at the end, the cap still applies to the bytes read. A declared
  // length of 100 followed by a short body and a closed connection is a network error, not an API
  // error.
  const Case cases[] = {
      {"exactly the cap", {RawHttpServer::response(200, paddedEnvelope(kCap))}, "ok"},
      {"one byte over the cap", {RawHttpServer::response(200, paddedEnvelope(kCap + 1))}, tooLarge},
      {"over the cap, length unknown",
       {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" +
            paddedEnvelope(kCap + 1),
        true},
       tooLarge},
      {"body cut short after the headers",
       {"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
        "100\r\n\r\n{\"code\":200",
        true},
       "network"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh server per case makes its raw answer the only one served to that request.
    RawHttpServer server([&c](const QByteArray&) { return c.answer; });
    auto client = makeClient(10s, server.baseUrl());
    EXPECT_EQ(
        outcome([&] { testkit::run(client->postForm(QStringLiteral("/api/cms/cms/notice"))); }),
        c.want);
  }
}

TEST_F(ApiClientTest, EndlessBodyIsCutAtTheCap) {
  // The chunked reply sends headers and then keeps streaming; the call must stop on the size cap
  // well before the 20 s limit.
  RawHttpServer server([](const QByteArray&) {
    return RawHttpServer::Answer{
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n",
        false, true};
  });
  auto client = makeClient(20s, server.baseUrl());
  EXPECT_EQ(
      outcome([&] { testkit::run(client->getJson(QStringLiteral("/api/app/version/latest"))); }),
      "api -3 接口返回数据过大");
  // The reply was dropped as soon as it passed the cap (what else was sent
  // sat in the sockets' buffers), not at the time limit.
  EXPECT_LT(server.endlessBytes, 32 * 1024 * 1024);
  EXPECT_TRUE(testkit::readTextFile(AppLogger::logFilePath())
                  .contains(QStringLiteral("exceeds 8388608 bytes")));
}

TEST_F(ApiClientTest, RedirectsStayWithinTheOrigin) {
  const QByteArray ok = R"({"code":200,"msg":"success","data":{}})";
  // "other" is a second origin that answers normally; it exists only to show whether any request
  // leaks to it.
  RawHttpServer other(
      [&ok](const QByteArray&) { return RawHttpServer::Answer{RawHttpServer::response(200, ok)}; });
  QByteArray location;
  // The API server answers 307 only to POST /api/start, pointing at whatever "location" holds for
  // the current case; everything else gets a success envelope.
  RawHttpServer api([&](const QByteArray& head) {
    if (head.startsWith("POST /api/start")) {
      return RawHttpServer::Answer{
          RawHttpServer::response(307, {}, "Location: " + location + "\r\n")};
    }
    return RawHttpServer::Answer{RawHttpServer::response(200, ok)};
  });
  testkit::run(prefs->saveToken(QStringLiteral("tk_private")));
  testkit::run(prefs->saveUserId(QStringLiteral("77")));
  auto client = makeClient(5s, api.baseUrl());
  const QByteArray apiPort = QByteArray::number(api.port());
  struct Case {
    QByteArray location;
    std::string want;
    const char* landedOn;  // request line prefix the API server saw last
  };
  const Case cases[] = {
      {"/api/landed", "ok", "POST /api/landed"},
      {api.baseUrl().toLatin1() + "/api/landed2", "ok", "POST /api/landed2"},
      {other.baseUrl().toLatin1() + "/steal", "api 307 网络请求失败 307", "POST /api/start"},
      {"http://localhost:" + apiPort + "/steal", "api 307 网络请求失败 307", "POST /api/start"},
      {"https://127.0.0.1:" + apiPort + "/steal", "api 307 网络请求失败 307", "POST /api/start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location.toStdString());
    location = c.location;
    EXPECT_EQ(outcome([&] { testkit::run(client->postForm(QStringLiteral("/api/start"))); }),
              c.want);
    ASSERT_FALSE(api.heads.isEmpty());
    EXPECT_TRUE(api.heads.last().startsWith(c.landedOn)) << api.heads.last().toStdString();
    // The bearer token still appears on the last request the API server received, whether that was
    // the original one or the followed redirect.
    EXPECT_TRUE(api.heads.last().contains("Authorization: Bearer tk_private"));
  }
  // Nothing, least of all the token, reached the other origin.
  EXPECT_TRUE(other.heads.isEmpty());
}

TEST_F(ApiClientTest, ClosingTheClientFailsRequestsInFlight) {
  // The server records the request head but never answers, so the call stays pending until the
  // client goes away.
  RawHttpServer silent([](const QByteArray&) {
    return RawHttpServer::Answer{{}, false, false, true};
  });
  auto client = makeClient(20s, silent.baseUrl());
  std::string ended;
  auto call = [&]() -> QCoro::Task<> {
    try {
      co_await client->postForm(QStringLiteral("/api/cms/cms/notice"));
      ended = "ok";
    } catch (const NetworkError&) {
      ended = "network";
    } catch (...) {
      ended = "other";
    }
  };
  QCoro::Task<> task = call();
  // Waiting for the request head proves the call is in flight before the client is destroyed.
  ASSERT_TRUE(tavrix::test::PumpUntil([&] { return silent.heads.size() == 1; }));
  // Destroying the client must end the pending call with NetworkError within 3 s, not leave the
  // coroutine waiting for the 20 s limit.
  client.reset();
  EXPECT_TRUE(tavrix::test::PumpUntil([&] { return !ended.empty(); }, 3000));
  EXPECT_EQ(ended, "network");
}

}  // namespace

namespace {

TEST(ApiLineResolverTest, FixedUrlFromTheSettingWithoutTrailingSlash) {
  QTemporaryDir dir;
  AppLogger::setLogFilePath(dir.path() + QStringLiteral("/app.log"));
  {
    // The variable's value becomes the base URL with its trailing slash removed, both through the
    // awaited resolve and through resolveNow.
    tavrix::test::ScopedEnv env("TAVRIX_API_BASE_URL", "http://api.override.test:8080/");
    EXPECT_EQ(testkit::run(ApiLineResolver::resolve()),
              QStringLiteral("http://api.override.test:8080"));
    EXPECT_EQ(ApiLineResolver::resolveNow(), QStringLiteral("http://api.override.test:8080"));
  }
  {
    // With the variable unset, the base is https plus the build-time API host.
    tavrix::test::ScopedEnv env("TAVRIX_API_BASE_URL", std::nullopt);
    EXPECT_EQ(testkit::run(ApiLineResolver::resolve()),
              QStringLiteral("https://") + QString::fromUtf8(tavrix::build::kApiHost));
  }
  // Only the override is logged with the fixed-URL line checked here.
  EXPECT_TRUE(
      testkit::readTextFile(AppLogger::logFilePath())
          .contains(QStringLiteral(
              "[INFO] ApiLineResolver: using fixed TVK URL → http://api.override.test:8080\n")));
}

}  // namespace

namespace {

// The simulator's own flows, through the client, as other parts rely on them.
TEST_F(ApiClientTest, SimulatorAccountPaymentAndRoutingFlows) {
  auto client = makeClient();
  auto signInWith = [&](const UserProfile& p) {
    testkit::run(prefs->saveToken(p.access_token));
    testkit::run(prefs->saveUserId(QString::number(*p.id)));
  };

  // Code sign-in creates the account; the code is the simulator's fixed one.
  const QJsonObject sent =
      testkit::run(client->postForm(QStringLiteral("/api/user/code"),
                                    {{QStringLiteral("account"), QStringLiteral("new@tavrix.test")},
                                     {QStringLiteral("action"), QStringLiteral("login")}}));
  // The code request answers with a code_uuid, which the login call must echo beside the
  // verification code.
  const QString codeId = unwrap(
      sent, [](const QJsonValue& d) { return readText(member(d, QStringLiteral("code_uuid"))); });
  ASSERT_FALSE(codeId.isEmpty());
  const UserProfile member = unwrap(
      testkit::run(client->postForm(QStringLiteral("/api/user/login"),
                                    {{QStringLiteral("account"), QStringLiteral("new@tavrix.test")},
                                     {QStringLiteral("code_uuid"), codeId},
                                     {QStringLiteral("verify_code"), QStringLiteral("123456")},
                                     {QStringLiteral("os"), QStringLiteral("pc")}})),
      UserProfile::fromJson);
  // The new account's display name is its email, since a code sign-in sets no username here.
  EXPECT_EQ(member.displayName(), QStringLiteral("new@tavrix.test"));
  signInWith(member);

  // An order turns paid on the second status query and extends the plan.
  const auto products = unwrap(
      testkit::run(client->postForm(QStringLiteral("/api/product/list"),
                                    {{QStringLiteral("platform"), QStringLiteral("pc")},
                                     {QStringLiteral("isSandbox"), QStringLiteral("false")}})),
      Product::listFromJson);
  // defaultProduct picks one product from the list; for the simulator's catalogue it is the weekly
  // plan.
  const auto product = defaultProduct(products);
  ASSERT_TRUE(product);
  EXPECT_EQ(product->periodLabel(), QStringLiteral("周卡"));
  const auto channels =
      unwrap(testkit::run(client->getJson(QStringLiteral("/api/order/pay/channels"),
                                          {{QStringLiteral("plat"), QStringLiteral("pc")}})),
             PayChannel::listFromJson);
  // Exactly two pay channels exist; the order below uses the first one's channel_id and pay_type.
  ASSERT_EQ(channels.size(), 2);
  const OrderPayment order =
      unwrap(testkit::run(client->postJson(
                 QStringLiteral("/api/order/android/pay"),
                 QJsonObject{{QStringLiteral("product_id"), product->id},
                             {QStringLiteral("plat"), QStringLiteral("pc")},
                             {QStringLiteral("channel_id"), channels[0].channel_id},
                             {QStringLiteral("pay_type"), channels[0].pay_type}})),
             OrderPayment::fromJson);
  ASSERT_FALSE(order.order_id.isEmpty());
  EXPECT_TRUE(order.pay_url.startsWith(sim.baseUrl()));
  QStringList statuses;
  // Two status queries give "0" then "1": the order turns paid on the second, after which the
  // profile has user_type 2 and a valid plan.
  for (int i = 0; i < 2; ++i) {
    statuses << unwrap(
                    testkit::run(client->postForm(QStringLiteral("/api/order/android/queryStatus"),
                                                  {{QStringLiteral("order_id"), order.order_id}})),
                    OrderStatus::fromJson)
                    .status;
  }
  EXPECT_EQ(statuses, QStringList({QStringLiteral("0"), QStringLiteral("1")}));
  const UserProfile paid =
      unwrap(testkit::run(client->postForm(QStringLiteral("/api/user/profile/query"))),
             UserProfile::fromJson);
  EXPECT_EQ(paid.user_type, 2);
  EXPECT_TRUE(paid.hasValidPlan());
  const auto orders = unwrap(
      testkit::run(client->postForm(QStringLiteral("/api/order/my/history"))), Order::listFromJson);
  ASSERT_EQ(orders.size(), 1);
  EXPECT_EQ(orders[0].statusWord(), QStringLiteral("已支付"));

  // Smart routing: every table's digest matches the bytes served (the proxy
  // table's digest covers the lines after its comment line).
  const QJsonObject config =
      unwrap(testkit::run(client->postJson(QStringLiteral("/api/server/routingTable/smartConfig"))),
             [](const QJsonValue& d) { return d.toObject(); });
  const QJsonObject rules = config.value(QStringLiteral("rules")).toObject();
  const QJsonObject digests =
      config.value(QStringLiteral("stats")).toObject().value(QStringLiteral("sha256")).toObject();
  // The tables are fetched with a bare QNetworkAccessManager from the URLs in the config, outside
  // ApiClient, to see the bytes exactly as served.
  QNetworkAccessManager http;
  const std::pair<const char*, const char*> parts[] = {{"direct_ips_url", "direct_v4"},
                                                       {"direct_ips_v6_url", "direct_v6"},
                                                       {"proxy_ips_url", "proxy_v4"}};
  for (const auto& [urlKey, digestKey] : parts) {
    QNetworkReply* reply =
        http.get(QNetworkRequest(QUrl(rules.value(QLatin1String(urlKey)).toString())));
    tavrix::test::PumpUntil([reply] { return reply->isFinished(); });
    QByteArray body = reply->readAll();
    reply->deleteLater();
    // Each table must be more than 40 bytes before its digest is compared, so an empty answer
    // cannot pass.
    ASSERT_GT(body.size(), 40) << urlKey;
    if (body.startsWith('#')) body = body.mid(body.indexOf('\n') + 1);
    // toHex yields lowercase hex, so the served digests must be lowercase hex strings to compare
    // equal.
    EXPECT_EQ(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex(),
              digests.value(QLatin1String(digestKey)).toString().toLatin1())
        << urlKey;
  }
}

}  // namespace
