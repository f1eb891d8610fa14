// tavrix_tool singbox / label as processes: what support staff run.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "connection/singbox_config_builder.h"
#include "connection/subscription.h"
#include "testkit.h"

using namespace tavrix::client;
using namespace std::chrono_literals;

namespace {

// What one run of the tool gave back: its exit code and everything it printed on standard output.
struct Outcome {
  int exitCode = -1;
  QByteArray out;
};

// Starts the tool binary with `args` as its argument list, feeds `input` on standard input and
// allows it ten seconds; the Qt strings are converted to std::string because RunProgram takes them
// that way.
Outcome runTool(const QStringList& args, const QByteArray& input = {}) {
  std::vector<std::string> argv;
  for (const QString& arg : args) argv.push_back(arg.toStdString());
  const tavrix::test::ProgramRun run =
      tavrix::test::RunProgram(TAVRIX_TOOL_PATH, argv, {}, 10s, input.toStdString());
  return {run.exitCode, QByteArray::fromStdString(run.out)};
}

TEST(TavrixTool, PrintsDocumentsAndLabels) {
  const std::string links =
      "vless://id@edge.test:443?security=reality&pbk=K#a\nhy2://pw@edge.test:8443#b\n";
  // The body is the base64 of two newline-separated links, so the same bytes can be piped in for
  // "-" and written to a file.
  const QByteArray body = QByteArray::fromStdString(encodeBase64(links));
  // The expected document is built in-process by the library, so the tool passes only if it prints
  // exactly that text followed by a single newline.
  const std::string document =
      SingBoxConfigBuilder(ConnectivityCheckHosts::fromSettings()).build(body.toStdString());
  ASSERT_FALSE(document.empty());
  QTemporaryDir dir;
  const QString file = dir.path() + QStringLiteral("/subscription.txt");
  // The file gets a trailing newline, yet the expected output is unchanged, so the tool must
  // accept a body that ends with a line break.
  testkit::writeTextFile(file, body + "\n");
  const QByteArray oneLine = QByteArray::fromStdString(document) + "\n";

  struct Case {
    QStringList args;
    QByteArray input;
    int wantExit;
    QByteArray wantOut;
  };
  // Exit 0 with the document for "-" or a file; exit 1 with no output for undecodable or empty
  // input; exit 2 for a missing file or no source argument. label prints "auto", "vless_ws" or
  // "unknown", and exits 0 even for input that is not JSON.
  const std::vector<Case> cases = {
      {{QStringLiteral("singbox"), QStringLiteral("-")}, body, 0, oneLine},
      {{QStringLiteral("singbox"), file}, {}, 0, oneLine},
      {{QStringLiteral("singbox"), QStringLiteral("-")}, "not base64!", 1, {}},
      {{QStringLiteral("singbox"), QStringLiteral("-")}, {}, 1, {}},
      {{QStringLiteral("singbox"), dir.path() + QStringLiteral("/missing")}, {}, 2, {}},
      {{QStringLiteral("singbox")}, {}, 2, {}},
      {{QStringLiteral("label"), QStringLiteral("-")},
       QByteArray::fromStdString(document),
       0,
       "auto\n"},
      {{QStringLiteral("label"), QStringLiteral("-")},
       QByteArray::fromStdString(
           SingBoxConfigBuilder({"a", "b"}).build(encodeBase64("vless://id@e.test:1?type=ws"))),
       0,
       "vless_ws\n"},
      {{QStringLiteral("label"), QStringLiteral("-")}, "not json", 0, "unknown\n"},
  };
  for (const Case& c : cases) {
    // Names the arguments of the case so a failure shows which row broke.
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const Outcome got = runTool(c.args, c.input);
    EXPECT_EQ(got.exitCode, c.wantExit);
    EXPECT_EQ(got.out, c.wantOut);
  }
}

}  // namespace
