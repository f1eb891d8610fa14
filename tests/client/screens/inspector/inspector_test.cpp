// The test inspector driven over its real socket, as an end-to-end test
// drives the app: a small window with text, inputs, a button and the connect
// control.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QTemporaryDir>

#include "pump_until.h"
#include "scoped_env.h"
#include "screens/inspector/inspector_state.h"
#include "screens/inspector/test_inspector.h"
#include "screens_testkit.h"

namespace tavrix::client {
namespace {

// Title, a plain input, a password input holding seven characters, a button counting taps, a
// hidden text, and a text at y 40 inside a 30-high clipping parent. There are also two connect
// controls, one enabled and one disabled, both counting connectTaps.
const QByteArray kWindow = R"(
  import QtQuick
  import QtQuick.Controls
  import Tavrix.Screens
  Rectangle {
    id: root
    property int taps: 0
    property int connectTaps: 0
    color: "white"
    Column {
      x: 10
      y: 10
      width: 300
      spacing: 10
      Text { objectName: "form.title"; text: "账号设置" }
      TextField { objectName: "form.name"; width: 280 }
      TextField { objectName: "form.password"; width: 280; echoMode: TextInput.Password; text: "secret1" }
      PillButton { objectName: "form.ok"; width: 200; label: "确认修改"; onTapped: root.taps++ }
      Text { objectName: "form.hidden"; text: "看不见"; visible: false }
      Item {
        width: 100
        height: 30
        clip: true
        Text { objectName: "form.clipped"; y: 40; text: "裁掉了" }
      }
    }
    ConnectButton {
      objectName: "home.connectButton"
      y: 300
      width: 393
      height: 288
      caption: "未连接"
      onTapped: root.connectTaps++
    }
    ConnectButton {
      objectName: "home.inertButton"
      enabled: false
      x: 10
      y: 640
      width: 200
      height: 150
      caption: "连接中"
      onTapped: root.connectTaps++
    }
  })";

// Returns fixed app state. Each back request is counted, and its answer comes from canGoBack.
struct FakeState : InspectorStateProvider {
  QJsonObject inspectorState() const override {
    return {{"vpnStatus", "connected"},
            {"tab", 2},
            {"pages", QJsonArray{"LinePickerScreen"}},
            {"toast", "已复制"}};
  }
  bool inspectorBack() override {
    ++backs;
    return canGoBack;
  }
  int backs = 0;
  bool canGoBack = true;
};

class InspectorTest : public ::testing::Test {
 protected:
  // Order matters: the window first, then an inspector listening on a socket in the temporary
  // folder, then a client that must reach the connected state. A failed ASSERT here stops the test
  // before its body runs.
  void SetUp() override {
    view_ = screens_test::showQml(kWindow, 393, 852);
    ASSERT_TRUE(view_.errors.isEmpty()) << view_.errors.join('\n').toStdString();
    path_ = dir_.filePath(QStringLiteral("inspector.sock"));
    inspector_ = std::make_unique<TestInspector>(*view_.window, path_);
    client_.connectToServer(path_);
    ASSERT_TRUE(
        tavrix::test::PumpUntil([&] { return client_.state() == QLocalSocket::ConnectedState; }));
  }

  // Sends one request as a newline-ended line and waits for one full reply line. The reply must
  // end in a newline and is parsed as a JSON object. A reply that is not an object parses to an
  // empty one, so its "ok" is undefined rather than true.
  QJsonObject askLine(const QByteArray& line) {
    client_.write(line + '\n');
    client_.flush();
    EXPECT_TRUE(tavrix::test::PumpUntil([&] { return client_.canReadLine(); }))
        << line.toStdString();
    const QByteArray answer = client_.readLine();
    EXPECT_TRUE(answer.endsWith('\n'));
    return QJsonDocument::fromJson(answer).object();
  }
  QJsonObject ask(const QJsonObject& command) {
    // Compact JSON holds no newline, so the whole command travels as one line.
    return askLine(QJsonDocument(command).toJson(QJsonDocument::Compact));
  }
  int rootInt(const char* name) { return view_.root()->property(name).toInt(); }

  // Members are destroyed in reverse order: client_, inspector_, path_, dir_, then view_. So the
  // inspector goes before the window it was given, and its socket closes before the folder holding
  // it is removed.
  screens_test::View view_;
  QTemporaryDir dir_;
  QString path_;
  std::unique_ptr<TestInspector> inspector_;
  QLocalSocket client_;
};

TEST_F(InspectorTest, TheSocketIsOnlyForThisUser) {
  struct stat st {};
  // lstat does not follow links, so only a real socket at the path passes. Its permission bits
  // must be exactly 0600.
  ASSERT_EQ(::lstat(path_.toLocal8Bit().constData(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(InspectorTest, FindsItemsByNameOrVisibleText) {
  QJsonObject title = ask({{"cmd", "find"}, {"name", "form.title"}});
  EXPECT_EQ(title["ok"], true);
  EXPECT_EQ(title["visible"], true);
  EXPECT_EQ(title["enabled"], true);
  EXPECT_EQ(title["text"], "账号设置");
  // The Column sits at (10,10) and the title is its first child, so reporting (10,10) shows
  // positions are given in window coordinates, not relative to the parent.
  EXPECT_DOUBLE_EQ(title["x"].toDouble(), 10);
  EXPECT_DOUBLE_EQ(title["y"].toDouble(), 10);
  EXPECT_GT(title["width"].toDouble(), 0);
  EXPECT_GT(title["height"].toDouble(), 0);

  QJsonObject byText = ask({{"cmd", "find"}, {"text", "确认修改"}});
  EXPECT_EQ(byText["ok"], true);
  EXPECT_EQ(byText["text"], "确认修改");

  QJsonObject control = ask({{"cmd", "find"}, {"name", "home.connectButton"}});
  EXPECT_EQ(control["text"], "未连接") << "a painted control's caption is its text";
  EXPECT_DOUBLE_EQ(control["y"].toDouble(), 300);
  EXPECT_DOUBLE_EQ(control["width"].toDouble(), 393);

  EXPECT_EQ(ask({{"cmd", "find"}, {"name", "home.inertButton"}})["enabled"], false);
  EXPECT_EQ(ask({{"cmd", "find"}, {"name", "form.hidden"}})["visible"], false);
  // The parent is 30 high and clips, and the text starts at y 40, so none of it can be seen.
  EXPECT_EQ(ask({{"cmd", "find"}, {"name", "form.clipped"}})["visible"], false)
      << "clipped out of its parent";
  // The field holds "secret1", 7 characters; the reply carries a mask of the same length instead.
  const QString masked = ask({{"cmd", "find"}, {"name", "form.password"}})["text"].toString();
  EXPECT_EQ(masked.size(), 7);
  EXPECT_FALSE(masked.contains(QStringLiteral("secret")))
      << "a masked input shows its mask, never what was typed";
}

TEST_F(InspectorTest, MissingItemsAndBadCommandsAnswerWithAnError) {
  // Each unmatched, hidden, incomplete or unknown command must answer ok false with a non-empty
  // error, as must a screenshot without a path.
  for (const QJsonObject& command : {
           QJsonObject{{"cmd", "find"}, {"name", "nothing.here"}},
           QJsonObject{{"cmd", "find"}, {"text", "没有这段文字"}},
           QJsonObject{{"cmd", "find"}},
           QJsonObject{{"cmd", "click"}, {"name", "nothing.here"}},
           QJsonObject{{"cmd", "click"}, {"name", "form.hidden"}},
           QJsonObject{{"cmd", "type"}, {"name", "nothing.here"}, {"text", "x"}},
           QJsonObject{{"cmd", "screenshot"}},
           QJsonObject{{"cmd", "dance"}},
           QJsonObject{},
       }) {
    const QJsonObject answer = ask(command);
    EXPECT_EQ(answer["ok"], false) << QJsonDocument(command).toJson().toStdString();
    EXPECT_FALSE(answer["error"].toString().isEmpty());
  }
  // Lines that are not a JSON object, including an empty line, must also answer ok false.
  for (const QByteArray& line : {QByteArray("not json"), QByteArray("[1,2]"), QByteArray("")}) {
    const QJsonObject answer = askLine(line);
    EXPECT_EQ(answer["ok"], false) << line.toStdString();
  }
  EXPECT_EQ(ask({{"cmd", "find"}, {"name", "form.title"}})["ok"], true) << "the connection goes on";
}

TEST_F(InspectorTest, ClicksPressAndReleaseThroughTheWindow) {
  // A click presses and releases through the window, so the button's tapped handler runs and taps
  // rises to 1.
  EXPECT_EQ(ask({{"cmd", "click"}, {"name", "form.ok"}})["ok"], true);
  EXPECT_EQ(rootInt("taps"), 1);
  EXPECT_EQ(ask({{"cmd", "click"}, {"text", "确认修改"}})["ok"], true)
      << "the label's button takes it";
  EXPECT_EQ(rootInt("taps"), 2);

  EXPECT_EQ(ask({{"cmd", "click"}, {"name", "home.connectButton"}})["ok"], true);
  EXPECT_EQ(rootInt("connectTaps"), 1);
  // The click itself succeeds, but the disabled control must not count a tap.
  EXPECT_EQ(ask({{"cmd", "click"}, {"name", "home.inertButton"}})["ok"], true);
  EXPECT_EQ(rootInt("connectTaps"), 1) << "an inert control does nothing";
}

TEST_F(InspectorTest, TypesIntoAnInput) {
  // Non-ASCII text and an emoji must arrive whole, and the field must end up with active focus.
  EXPECT_EQ(ask({{"cmd", "type"}, {"name", "form.name"}, {"text", "新名字 abc😀"}})["ok"], true);
  QQuickItem* field = view_.item(QStringLiteral("form.name"));
  EXPECT_EQ(field->property("text").toString(), QStringLiteral("新名字 abc😀"));
  EXPECT_TRUE(field->hasActiveFocus());
  EXPECT_EQ(ask({{"cmd", "find"}, {"name", "form.name"}})["text"], "新名字 abc😀");
}

TEST_F(InspectorTest, ListsTheVisibleTextsTopToBottom) {
  const QJsonObject answer = ask({{"cmd", "texts"}});
  ASSERT_EQ(answer["ok"], true);
  QStringList texts;
  for (const QJsonValue& v : answer["texts"].toArray()) texts << v.toString();
  const QString mask =
      view_.item(QStringLiteral("form.password"))->property("displayText").toString();
  // Top-to-bottom order: title, password mask, button label, then the two connect captions. The
  // hidden and clipped texts are left out, and the mask is read from the field's displayText.
  EXPECT_EQ(texts, (QStringList{"账号设置", mask, "确认修改", "未连接", "连接中"}));
}

TEST_F(InspectorTest, SavesTheWindowAsAPicture) {
  const QString picture =
      screens_test::screenshotPath(QStringLiteral("inspector"), QStringLiteral("window"));
  // Removed first so that a picture left by an earlier run cannot pass.
  QFile::remove(picture);
  const QJsonObject answer = ask({{"cmd", "screenshot"}, {"path", picture}});
  EXPECT_EQ(answer["ok"], true);
  const QImage image(picture);
  ASSERT_FALSE(image.isNull());
  // The saved picture is in device pixels: the window's size times its pixel ratio.
  EXPECT_EQ(image.size(), view_.window->size() * view_.window->devicePixelRatio());
  EXPECT_EQ(ask({{"cmd", "screenshot"}, {"path", dir_.filePath("no/such/folder/x.png")}})["ok"],
            false);
}

TEST_F(InspectorTest, StateAndBackComeFromTheApp) {
  // With no provider set, the state fields are null, pages is empty and back fails.
  QJsonObject bare = ask({{"cmd", "state"}});
  EXPECT_EQ(bare["ok"], true);
  for (const char* key : {"vpnStatus", "tab", "toast"}) EXPECT_TRUE(bare[key].isNull()) << key;
  EXPECT_EQ(bare["pages"], QJsonArray());
  EXPECT_EQ(ask({{"cmd", "back"}})["ok"], false);

  FakeState app;
  inspector_->setStateProvider(&app);
  QJsonObject state = ask({{"cmd", "state"}});
  EXPECT_EQ(state["vpnStatus"], "connected");
  EXPECT_EQ(state["tab"], 2);
  EXPECT_EQ(state["pages"], QJsonArray{"LinePickerScreen"});
  EXPECT_EQ(state["toast"], "已复制");
  // Back answers with whatever the provider returns; both calls are counted, giving backs 2.
  EXPECT_EQ(ask({{"cmd", "back"}})["ok"], true);
  app.canGoBack = false;
  EXPECT_EQ(ask({{"cmd", "back"}})["ok"], false);
  EXPECT_EQ(app.backs, 2);
  // Cleared before app goes out of scope at the end of the test body, while the inspector lives on
  // in the fixture.
  inspector_->setStateProvider(nullptr);
}

TEST_F(InspectorTest, ATooLongLineIsRefusedAndTheConnectionClosed) {
  const QByteArray huge =
      "{\"cmd\":\"find\",\"name\":\"" + QByteArray(TestInspector::kMaxLineBytes, 'a') + "\"}";
  client_.write(huge);
  client_.flush();
  ASSERT_TRUE(tavrix::test::PumpUntil([&] { return client_.canReadLine(); }));
  EXPECT_EQ(QJsonDocument::fromJson(client_.readLine()).object()["ok"], false);
  EXPECT_TRUE(
      tavrix::test::PumpUntil([&] { return client_.state() == QLocalSocket::UnconnectedState; }));
}

// With the variable unset, no inspector is made. With it set to a path, the inspector listens
// there and the socket file exists until the inspector is destroyed.
TEST(InspectorEnvironment, OffUnlessTheVariableNamesASocket) {
  auto view = screens_test::showQml(kWindow, 393, 852);
  ASSERT_TRUE(view.errors.isEmpty());
  tavrix::test::ScopedEnv env;
  env.Unset(TestInspector::kEnvironmentVariable);
  EXPECT_EQ(TestInspector::fromEnvironment(*view.window), nullptr);

  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("env.sock"));
  env.Set(TestInspector::kEnvironmentVariable, path.toStdString());
  auto inspector = TestInspector::fromEnvironment(*view.window);
  ASSERT_NE(inspector, nullptr);
  EXPECT_EQ(inspector->socketPath(), path);
  EXPECT_TRUE(QFile::exists(path));
  inspector.reset();
  EXPECT_FALSE(QFile::exists(path)) << "the socket goes with the inspector";
}

// A regular file at the socket path makes the constructor throw std::runtime_error, and the file
// must keep its content.
TEST(InspectorEnvironment, NeverReplacesAFileThatIsNotASocket) {
  auto view = screens_test::showQml(kWindow, 393, 852);
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("plain.txt"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("keep me");
  file.close();
  EXPECT_THROW(TestInspector(*view.window, path), std::runtime_error);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), QByteArray("keep me"));
}

}  // namespace
}  // namespace tavrix::client
