// tavrix_tool api against the simulator: the program's exit code, standard
// output and standard error.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include "secure_storage.h"
#include "testkit.h"

using tavrix::test::ChildOptions;
using tavrix::test::ProgramRun;
using tavrix::test::RunProgram;

namespace {

// Each test starts the simulator from a clean state and runs the built tavrix_tool as a child
// process, so every check is made only on its exit code, standard output and standard error.
class ToolApiTest : public ::testing::Test {
 protected:
  // The simulator is one shared instance; resetting it keeps recorded requests and added faults
  // from earlier tests out of the next one's checks.
  void SetUp() override { sim.reset(); }

  // The session's Secret Service is left out, so the user's key file is used.
  ProgramRun Tool(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    // Callers pass only what follows the api subcommand, so every argument list here reads as the
    // tool's own arguments.
    args.insert(args.begin(), "api");
    // try_emplace keeps a base URL that a caller sets itself; otherwise the tool talks to the
    // simulator.
    env.try_emplace("TAVRIX_API_BASE_URL", sim.baseUrl().toStdString());
    return RunProgram(TAVRIX_TOOL_PATH, args,
                      ChildOptions{env, {"DBUS_SESSION_BUS_ADDRESS", "TAVRIX_API_TOKEN"}, {}, {}});
  }

  // Text that is not a JSON object gives an empty object, so a missing field reads as an empty
  // string and the caller's assertion reports it instead of this helper failing.
  static QJsonObject Object(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
  }

  testkit::Sim& sim = testkit::Sim::get();
};

TEST_F(ToolApiTest, CallsPrintTheDataOrTheFailure) {
  const ProgramRun guest = Tool({"--form", "device_uuid=tool-test-device", "--form", "os=pc",
                                 "POST", "/api/user/guest/login"});
  ASSERT_EQ(guest.exitCode, 0) << guest.err;
  // This guest token is what the cases below send through TAVRIX_API_TOKEN.
  const QString token = Object(guest.out).value("access_token").toString();
  ASSERT_FALSE(token.isEmpty()) << guest.out;
  // Log lines stay off standard output.
  EXPECT_NE(guest.err.find("API POST form"), std::string::npos);

  // An empty inOut or inErr checks nothing, because find of an empty string returns 0, not npos.
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    int exitCode;
    std::string inOut;  // expected in standard output
    std::string inErr;  // expected in standard error
  };
  // Exit code 1 means a request that failed at the server, by HTTP status or by a business code,
  // and 2 means a bad command line. The third case also shows that a lower-case method and a path
  // without its leading slash are accepted.
  const Case cases[] = {
      {{"--query", "plat=pc", "GET", "/api/app/version/latest"}, {}, 0, "\"version\"", ""},
      {{"POST", "/api/user/profile/query"},
       {{"TAVRIX_API_TOKEN", token.toStdString()}},
       0,
       "\"is_guest\"",
       ""},
      {{"--json", "{\"mode\":\"x\"}", "post", "api/server/routingTable/smartConfig"},
       {{"TAVRIX_API_TOKEN", token.toStdString()}},
       0,
       "\"rules\"",
       ""},
      {{"POST", "/api/user/profile/query"}, {}, 1, "", "tavrix_tool api: 401 "},
      {{"GET", "/api/unknown/path"}, {}, 1, "", "tavrix_tool api: 404 网络请求失败 404"},
      {{"GET"}, {}, 2, "", "usage: tavrix_tool api"},
      {{"--form", "a=1", "GET", "/x"}, {}, 2, "", "GET takes --query only"},
      {{"--json", "[1]", "POST", "/x"}, {}, 2, "", "--json needs a JSON object"},
      {{"--query", "novalue", "GET", "/x"}, {}, 2, "", "--query needs K=V"},
  };
  for (const Case& c : cases) {
    // The request path, or the method when it is the last argument, labels any failure.
    SCOPED_TRACE(c.args.back());
    const ProgramRun run = Tool(c.args, c.env);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_NE(run.out.find(c.inOut), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.inErr), std::string::npos) << run.err;
    // A failed call prints nothing on standard output; the failure goes only to standard error.
    if (c.exitCode != 0) {
      EXPECT_TRUE(run.out.empty()) << run.out;
    }
  }
  // The JSON body went out as JSON.
  const nlohmann::json requests = sim.requests();
  bool sawJson = false;
  // Only the last recorded smartConfig request decides, and its body must equal the --json text
  // byte for byte.
  for (const auto& r : requests) {
    if (r["path"] == "/api/server/routingTable/smartConfig")
      sawJson = r["body"] == "{\"mode\":\"x\"}";
  }
  EXPECT_TRUE(sawJson);
}

// With no TAVRIX_API_TOKEN given, the tool must find the access token that was written to the
// user's secure store.
TEST_F(ToolApiTest, UsesTheStoredSessionWithoutAnOverride) {
  const ProgramRun guest =
      Tool({"--form", "device_uuid=stored-session", "POST", "/api/user/guest/login"});
  ASSERT_EQ(guest.exitCode, 0) << guest.err;
  const QJsonObject profile = Object(guest.out);
  // Stored the way the desktop host stores it for the client.
  auto store = tavrix::host::UserSecureStore();
  ASSERT_TRUE(
      store->Write("access_token", profile.value("access_token").toString().toStdString()).ok());

  const ProgramRun me = Tool({"POST", "/api/user/profile/query"});
  ASSERT_EQ(me.exitCode, 0) << me.err;
  EXPECT_EQ(Object(me.out).value("id"), profile.value("id"));
  // Deleting every entry keeps this stored login from reaching later tests.
  ASSERT_TRUE(store->DeleteAll().ok());
}

TEST_F(ToolApiTest, LimitsAndFaultsOfTheClientApply) {
  // A fault with a status makes the HTTP call fail; one with code and msg gives a business error,
  // reported as that code and message.
  sim.addFault({{"path", "/api/cms/cms/notice"}, {"status", 500}, {"body", "{}"}});
  const ProgramRun failed = Tool({"POST", "/api/cms/cms/notice"});
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_NE(failed.err.find("tavrix_tool api: 500 网络请求失败 500"), std::string::npos)
      << failed.err;
  // Faults stay until they are cleared, so the business fault is added alone.
  sim.clearFaults();
  sim.addFault({{"path", "/api/cms/cms/notice"}, {"code", 1001}, {"msg", "公告不可用"}});
  const ProgramRun business = Tool({"POST", "/api/cms/cms/notice"});
  EXPECT_EQ(business.exitCode, 1);
  EXPECT_NE(business.err.find("tavrix_tool api: 1001 公告不可用"), std::string::npos)
      << business.err;
}

}  // namespace
