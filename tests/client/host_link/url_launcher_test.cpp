// The URL launcher through the host's real plug-in, over the engine's
// messenger, as inside the desktop host: what the desktop is handed is the
// very URL the client asked for, spaces and Chinese included (the host parses
// strictly, so a URL sent half-decoded would not open at all).
#include "host_link/url_launcher.h"

#include <gtest/gtest.h>

#include <QUrl>
#include <vector>

#include "engine/engine.h"
#include "plugins.h"
#include "testkit.h"

using namespace tavrix::client;

namespace {

TEST(ChannelUrlLauncherTest, TheDesktopGetsTheUrlAsItWasAskedFor) {
  tavrix::engine::Engine engine(tavrix::engine::EngineProject::NextToExecutable(), nullptr);
  std::vector<QUrl> opened;
  tavrix::host::RegisterUrlLauncherPlugin(
      engine.GetRegistrarForPlugin(tavrix::host::kUrlLauncherPluginName),
      [&opened](const QUrl& url) {
        opened.push_back(url);
        return true;
      });
  ChannelUrlLauncher launcher(engine.appMessenger());

  struct Case {
    QString url;
    bool opens;
  };
  const std::vector<Case> cases = {
      {QStringLiteral("https://pay.example.test/支付 页?order=A B&sign=x%2Fy#top"), true},
      {QStringLiteral("https://h.test/a%20b?q=%E4%B8%AD"), true},
      {QStringLiteral("file:///home/用户 甲/.local/share/Tavrix/chatlink.html"), true},
      {QStringLiteral("mailto:support@example.test?subject=帮助"), true},
      {QStringLiteral("javascript:alert(1)"), false},
  };
  for (const Case& c : cases) {
    opened.clear();
    const QUrl url(c.url);
    EXPECT_EQ(testkit::run(launcher.launchExternalUrl(url)), c.opens) << c.url.toStdString();
    if (c.opens) {
      ASSERT_EQ(opened.size(), 1u) << c.url.toStdString();
      EXPECT_EQ(opened[0], url) << c.url.toStdString();
      EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded), url.toString(QUrl::FullyEncoded));
    } else {
      EXPECT_TRUE(opened.empty()) << c.url.toStdString();
    }
  }
  engine.Shutdown();
}

}  // namespace
