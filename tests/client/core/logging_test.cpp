// AppLogger, redaction and telemetry, with uploads received by the simulator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoro/QCoroTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>

#include "core/app_logger.h"
#include "core/async.h"
#include "core/redaction.h"
#include "core/telemetry.h"
#include "core/uncaught_errors.h"
#include "testkit.h"

using namespace tavrix::client;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Each row pairs a log line with its redacted form. A secret key followed by ":" or "=" is
// rewritten as key=<redacted>, and its value ends at a comma, a space or a brace. A URL keeps its
// scheme, host, path and fragment, while its query becomes the percent-encoded marker.
TEST(Redaction, TextTable) {
  struct Case {
    const char* in;
    const char* want;
  };
  // After an Authorization key, the scheme and the token go together as one secret; a bare Bearer
  // elsewhere keeps the scheme word and loses only the token. JSON-quoted members keep their
  // quotes and lose the whole quoted value, commas and spaces included, and the spaces around the
  // colon are dropped.
  const Case cases[] = {
      {"login password=hunter2, token: abc.def", "login password=<redacted>, token=<redacted>"},
      {"PassWord : x1 Authorization=Bearer", "PassWord=<redacted> Authorization=<redacted>"},
      {"{ovpn:client-profile} config=a,b", "{ovpn=<redacted>} config=<redacted>,b"},
      {"open https://pay.example/checkout?order=1&sign=abc then wait",
       "open https://pay.example/checkout?%3Credacted%3E then wait"},
      {"see http://h.example/a/b#frag and https://h.example/p?q=1#top",
       "see http://h.example/a/b#frag and https://h.example/p?%3Credacted%3E#top"},
      {"no secrets here", "no secrets here"},
      // URLs inside quotes or JSON lose their query too.
      {R"(body={"url":"https://pay.example/c?sign=abc&order=1","n":1})",
       R"(body={"url":"https://pay.example/c?%3Credacted%3E","n":1})"},
      {"opened 'https://a.example/x?k=v' and \"http://b.example/?q=1\"",
       "opened 'https://a.example/x?%3Credacted%3E' and \"http://b.example/?%3Credacted%3E\""},
      // The value after an authorization scheme is the secret.
      {"Authorization: Bearer tk_live_123 sent", "Authorization=<redacted> sent"},
      {"header Bearer tk_live_123, retry", "header Bearer <redacted>, retry"},
      // JSON-quoted members, values with spaces or commas included.
      {R"({"password":"x y, z","account":"a"})", R"({"password":"<redacted>","account":"a"})"},
      {R"({"access_token" : "abc","n":1})", R"({"access_token":"<redacted>","n":1})"},
  };
  for (const Case& c : cases) {
    // The input is streamed with the failure so the failing row can be seen.
    EXPECT_EQ(redactText(QString::fromUtf8(c.in)), QString::fromUtf8(c.want)) << c.in;
  }
}

// redactFields keeps every pair in its order. It replaces the values of secret-named keys, redacts
// URL queries inside strings, leaves numbers as they are and cuts long strings.
TEST(Redaction, FieldsRedactSecretNamesAndCutLongText) {
  const QString longText(10000, QLatin1Char('x'));
  const Fields in{{QStringLiteral("Authorization"), QStringLiteral("Bearer abc")},
                  {QStringLiteral("account"), QStringLiteral("zhang.san")},
                  {QStringLiteral("new_password"), QStringLiteral("pw")},
                  {QStringLiteral("ovpnConfigText"), QStringLiteral("client")},
                  {QStringLiteral("url"), QStringLiteral("https://x.example/?a=1")},
                  {QStringLiteral("elapsed_ms"), 1234},
                  {QStringLiteral("long"), longText}};
  const Fields out = redactFields(in);
  ASSERT_EQ(out.size(), in.size());
  const QStringList wantOrder{QStringLiteral("Authorization"), QStringLiteral("account"),
                              QStringLiteral("new_password"),  QStringLiteral("ovpnConfigText"),
                              QStringLiteral("url"),           QStringLiteral("elapsed_ms"),
                              QStringLiteral("long")};
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].first, wantOrder[static_cast<int>(i)]);
  EXPECT_EQ(out[0].second, QJsonValue(QStringLiteral("<redacted>")));
  EXPECT_EQ(out[1].second, QJsonValue(QStringLiteral("zhang.san")));
  EXPECT_EQ(out[2].second, QJsonValue(QStringLiteral("<redacted>")));
  EXPECT_EQ(out[3].second, QJsonValue(QStringLiteral("<redacted>")));
  EXPECT_EQ(out[4].second, QJsonValue(QStringLiteral("https://x.example/?%3Credacted%3E")));
  EXPECT_EQ(out[5].second, QJsonValue(1234));
  // The 10000 characters are cut to the first 8192, followed by the <truncated> marker.
  EXPECT_EQ(out[6].second.toString(), longText.left(8192) + QStringLiteral("<truncated>"));
  // No fields at all gives an empty list.
  EXPECT_TRUE(redactFields(std::nullopt).empty());

  // Secrets nested in objects and lists are redacted at any depth.
  const Fields nested{{QStringLiteral("user"),
                       QJsonObject{{QStringLiteral("name"), QStringLiteral("n")},
                                   {QStringLiteral("Password"), QStringLiteral("pw")},
                                   {QStringLiteral("links"),
                                    QJsonArray{QStringLiteral("https://x.example/?t=1"),
                                               QJsonObject{{QStringLiteral("token"), 5}}}}}}};
  // Nesting is walked at any depth. An object inside an array inside an object still has its token
  // member replaced, even when the value is a number, and strings in arrays lose their URL
  // queries.
  const QJsonObject user = redactFields(nested)[0].second.toObject();
  EXPECT_EQ(user.value(QStringLiteral("name")), QJsonValue(QStringLiteral("n")));
  EXPECT_EQ(user.value(QStringLiteral("Password")), QJsonValue(QStringLiteral("<redacted>")));
  const QJsonArray links = user.value(QStringLiteral("links")).toArray();
  EXPECT_EQ(links[0], QJsonValue(QStringLiteral("https://x.example/?%3Credacted%3E")));
  EXPECT_EQ(links[1].toObject().value(QStringLiteral("token")),
            QJsonValue(QStringLiteral("<redacted>")));
}

// formatLine writes the local time in ISO form with as much fraction as the time point carries,
// then the level upper-cased in brackets, then the message as given.
TEST(AppLoggerFormat, LocalIsoTimeWithMillisecondsAndMicroseconds) {
  using namespace std::chrono;
  const auto base = system_clock::from_time_t(1714558830);
  // 123 ms past a whole second gives three fractional digits, .123.
  const QString ms =
      AppLogger::formatLine(base + milliseconds(123), LogLevel::Info, QStringLiteral("hello"));
  // 123456 µs gives six digits, .123456, and the embedded newline is written through unchanged.
  const QString us =
      AppLogger::formatLine(base + microseconds(123456), LogLevel::Warn, QStringLiteral("a\nb"));
  const QRegularExpression msShape(
      QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.123\\] \\[INFO\\] hello$"));
  const QRegularExpression usShape(
      QStringLiteral("^\\[\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.123456\\] \\[WARN\\] a\nb$"));
  EXPECT_TRUE(msShape.match(ms).hasMatch()) << ms.toStdString();
  EXPECT_TRUE(usShape.match(us).hasMatch()) << us.toStdString();
  // The stamp uses local time, so it is compared against QDateTime's local rendering of the same
  // second.
  const QString local =
      QDateTime::fromSecsSinceEpoch(1714558830).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  EXPECT_TRUE(ms.startsWith(QLatin1Char('[') + local));
}

// Each test starts with an emptied simulator, a log file in its own temporary directory and the
// reporter attached to AppLogger, so log lines are also uploaded.
class TelemetryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.reset();
    AppLogger::setLogFilePath(dir.path() + QStringLiteral("/logs/tvk_desktop.log"));
    AppLogger::attachTelemetry(&reporter);
  }
  // The reporter is a member destroyed with the fixture, so it is detached first and AppLogger
  // keeps no pointer to it.
  void TearDown() override { AppLogger::detachTelemetry(&reporter); }

  // The uploaded batches whose event is `event`, once `count` of them arrived.
  json waitForEvents(const std::string& event, size_t count) {
    // found is rebuilt on every poll, so a batch is never counted twice. A batch matches when its
    // first log entry carries the event. The PumpUntil result is ignored, so callers check the
    // size themselves.
    json found = json::array();
    tavrix::test::PumpUntil([&] {
      found = json::array();
      for (const json& t : sim.telemetry()) {
        if (t["body"]["__logs__"][0]["event"] == event) found.push_back(t);
      }
      return found.size() >= count;
    });
    return found;
  }

  QTemporaryDir dir;
  testkit::Sim& sim = testkit::Sim::get();
  // Uploads go to the simulator's log-store path, built from its base URL.
  TelemetryReporter reporter{QUrl(sim.baseUrl() + QStringLiteral("/logstores/flutter4plat/track"))};
};

TEST_F(TelemetryTest, EventBatchAsReceivedByTheLogService) {
  // The event name reaches the service with the space and the slash turned into underscores. The
  // caller's platform is overridden, the password value is redacted and the number is kept as a
  // number.
  reporter.trackEvent(QStringLiteral("vpn connect/result"),
                      {{QStringLiteral("success"), QStringLiteral("false")},
                       {QStringLiteral("platform"), QStringLiteral("spoofed")},
                       {QStringLiteral("password"), QStringLiteral("pw")},
                       {QStringLiteral("node_id"), 101}});
  const json got = waitForEvents("vpn_connect_result", 1);
  ASSERT_EQ(got.size(), 1u);
  const json& t = got[0];
  EXPECT_EQ(t["content_type"], "application/json");
  EXPECT_EQ(t["apiversion"], "0.6.0");
  // bodyrawsize is the received body size, rendered as a string.
  EXPECT_EQ(t["bodyrawsize"], std::to_string(t["actual_size"].get<size_t>()));
  EXPECT_EQ(t["body"]["__tags__"], json({{"source", "flutter4plat"}}));
  ASSERT_EQ(t["body"]["__logs__"].size(), 1u);
  const json& log = t["body"]["__logs__"][0];
  EXPECT_EQ(log["success"], "false");
  EXPECT_EQ(log["platform"], "windows");
  EXPECT_EQ(log["password"], "<redacted>");
  EXPECT_EQ(log["node_id"], 101);
  EXPECT_EQ(log["app_version"], "1");
  // process_id is sent as text, session_id ends with a dash and the pid, and the timestamp ends in
  // Z.
  EXPECT_EQ(log["process_id"], std::to_string(QCoreApplication::applicationPid()));
  EXPECT_TRUE(QString::fromStdString(log["session_id"])
                  .endsWith(QStringLiteral("-%1").arg(QCoreApplication::applicationPid())));
  EXPECT_TRUE(QString::fromStdString(log["timestamp"]).endsWith(QLatin1Char('Z')));

  // Member order as sent: event, the fields (a fixed member keeps the field's
  // place), then the remaining fixed members.
  const std::string raw = t["raw"];
  // The test finds each key's offset in the raw body. Sorted offsets mean the members were sent in
  // this order, with platform kept in the caller's field slot.
  std::vector<size_t> at;
  for (const char* key : {"\"event\"", "\"success\"", "\"platform\"", "\"password\"", "\"node_id\"",
                          "\"platform_version\"", "\"app_version\"", "\"session_id\"",
                          "\"process_id\"", "\"timestamp\""}) {
    at.push_back(raw.find(key));
    ASSERT_NE(at.back(), std::string::npos) << key;
  }
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << raw;
}

// One log line goes to three places. Telemetry gets the redacted message cut to 8192 characters,
// while the file gets the same redaction but keeps the full 10000-character error line.
TEST_F(TelemetryTest, LogLinesGoToStdoutFileAndLogService) {
  const QString secretLine =
      QStringLiteral("sign-in password=hunter2, token: tk_999 via https://api.example/p?x=1 done");
  AppLogger::info(secretLine);
  AppLogger::error(QString(10000, QLatin1Char('e')));

  const json got = waitForEvents("app_log", 2);
  ASSERT_EQ(got.size(), 2u);
  json info, error;
  // Batches are told apart by level, since they may arrive in either order.
  for (const json& t : got)
    (t["body"]["__logs__"][0]["level"] == "INFO" ? info : error) = t["body"]["__logs__"][0];
  EXPECT_EQ(info["message"],
            "sign-in password=<redacted>, token=<redacted> via "
            "https://api.example/p?%3Credacted%3E done");
  EXPECT_EQ(error["message"], std::string(8192, 'e') + "<truncated>");

  // The file holds exactly two lines, and the password never reaches it.
  const QString file = testkit::readTextFile(AppLogger::logFilePath());
  const QStringList lines = file.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(
      lines[0].endsWith(QStringLiteral("] [INFO] sign-in password=<redacted>, token=<redacted> via "
                                       "https://api.example/p?%3Credacted%3E done")));
  EXPECT_FALSE(file.contains(QStringLiteral("hunter2")));
  EXPECT_TRUE(lines[1].endsWith(QStringLiteral("] [ERROR] ") + QString(10000, QLatin1Char('e'))));
}

// With the log service on a closed port, stdout is captured to count what each failed upload
// prints.
TEST_F(TelemetryTest, LogServiceDownCostsNoExtraLines) {
  reporter.configure(QUrl(QStringLiteral("http://127.0.0.1:%1/logstores/flutter4plat/track")
                              .arg(testkit::closedPort())),
                     5s);
  const QString captured = dir.path() + QStringLiteral("/stdout.txt");
  // Buffered output is flushed first so earlier text does not land in the capture file; then fd 1
  // is pointed at that file.
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int fd =
      ::open(QFile::encodeName(captured).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, 1);
  ::close(fd);
  for (int i = 0; i < 3; ++i) AppLogger::warn(QStringLiteral("line %1").arg(i));
  // The test waits for three failure lines, one per warn line, then checks that no fourth appears
  // while StaysFalseFor watches.
  const bool allFailed = tavrix::test::PumpUntil([&] {
    return testkit::readTextFile(captured).count(QStringLiteral("SLS Web Tracking failed: ")) >= 3;
  });
  // Each failure is said once: no more lines follow.
  const bool noMore = tavrix::test::StaysFalseFor(200, [&] {
    return testkit::readTextFile(captured).count(QStringLiteral("SLS Web Tracking failed: ")) > 3;
  });
  // stdout is restored before any assertion, so an early ASSERT return cannot leave it redirected,
  // and gtest prints to the terminal again.
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  ASSERT_TRUE(allFailed);
  EXPECT_TRUE(noMore);
  const QString out = testkit::readTextFile(captured);
  EXPECT_EQ(out.count(QStringLiteral("] [WARN] line ")), 3);
  EXPECT_EQ(out.count(QStringLiteral("SLS Web Tracking failed: ")), 3);
  // The six newlines are the three warn lines and the three failure reports, with nothing else.
  EXPECT_EQ(out.count(QStringLiteral("\n")), 6) << out.toStdString();
  const QStringList fileLines =
      testkit::readTextFile(AppLogger::logFilePath()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // The failure reports go to stdout only, so the file holds just the three warn lines.
  EXPECT_EQ(fileLines.size(), 3);
}

// The sleep makes the throw happen later, from the event loop, after spawnDetached has returned.
QCoro::Task<> failingTask() {
  co_await QCoro::sleepFor(1ms);
  throw std::runtime_error("boom in a detached task");
}

// Once the hooks are installed, an exception escaping a detached coroutine is written to the log
// as a Platform uncaught error, and the test process keeps running.
TEST_F(TelemetryTest, UncaughtErrorsAreLoggedAndTheProcessGoesOn) {
  installUncaughtErrorHooks();
  spawnDetached(failingTask());
  ASSERT_TRUE(tavrix::test::PumpUntil([&] {
    return testkit::readTextFile(AppLogger::logFilePath())
        .contains(QStringLiteral("[ERROR] Platform uncaught error=boom in a detached task\n"));
  }));

  // runGuarded logs the throw at once, so the file is read again without pumping.
  runGuarded([] { throw std::logic_error("thrown by a click handler"); });
  EXPECT_TRUE(
      testkit::readTextFile(AppLogger::logFilePath())
          .contains(QStringLiteral("[ERROR] Platform uncaught error=thrown by a click handler\n")));

  // A warning logged under the qml category with a file and line is taken as a QML error, and its
  // location is appended as at file:line.
  QMessageLogger("qrc:/qt/qml/Tavrix/Main.qml", 12, nullptr, "qml")
      .warning("TypeError: Cannot read property 'x' of null");
  const QString file = testkit::readTextFile(AppLogger::logFilePath());
  EXPECT_TRUE(file.contains(
      QStringLiteral("[ERROR] QML uncaught error=TypeError: Cannot read property 'x' of null\n"
                     "at qrc:/qt/qml/Tavrix/Main.qml:12")));
  // Ordinary warnings of the application's C++ code are not reported as QML errors.
  qWarning("plain warning from C++");
  EXPECT_FALSE(
      testkit::readTextFile(AppLogger::logFilePath()).contains(QStringLiteral("plain warning")));
}

}  // namespace
