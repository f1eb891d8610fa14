// The screens' world as the view-model tests and the screen smoke test build
// it: what the screens read is plain values the test sets, and what they do
// is recorded. ScreensRig puts every view model into one ScreenModels.
#pragma once

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <memory>
#include <optional>

#include "manual_clock.h"
#include "screens/home/home_prompts.h"
#include "screens/screen_models.h"
#include "screens_testkit.h"

namespace screens_test {

using namespace tavrix::client;

inline UserProfile paidProfile(const QString& basicExpiry) {
  UserProfile profile;
  profile.id = 7;
  profile.user_type = 2;
  profile.vip_high_expired = QStringLiteral("null");
  profile.vip_basic_expired = basicExpiry;
  return profile;
}

inline const QString kFuture = QStringLiteral("2999-03-01 10:20:30");

// The screen's world: what it reads and what it did.
struct HomeRig {
  VpnState vpn;
  std::optional<UserProfile> profile = paidProfile(kFuture);
  std::optional<Node> node;
  QString notice;
  // The state a connect attempt ends in.
  std::optional<VpnState> afterToggle;
  // The attempt takes a moment (the test acts while it runs).
  bool holdToggle = false;
  int toggles = 0, switches = 0, purchaseTabs = 0, settingsTabs = 0, homeTabs = 0;
  bool supportOpens = true;
  ToastController toasts{nullptr, 60000};
  // The connected time's clock, moved on by the test.
  tavrix::test::ManualClock clock;
  std::unique_ptr<HomeViewModel> vm;

  HomeRig() {
    HomeViewModel::Inputs inputs{[this] { return vpn; }, [this] { return profile; },
                                 [this] { return node; }, [this] { return notice; }, &clock};
    HomeViewModel::Actions actions{
        [this]() -> QCoro::Task<> {
          ++toggles;
          if (holdToggle) co_await QCoro::sleepFor(std::chrono::milliseconds(50));
          if (afterToggle) setVpn(*afterToggle);
        },
        [this]() -> QCoro::Task<> {
          ++switches;
          co_return;
        },
        [this]() -> QCoro::Task<bool> { co_return supportOpens; },
        [this] { ++purchaseTabs; },
        [this] { ++settingsTabs; },
        [this] { ++homeTabs; },
    };
    vm = std::make_unique<HomeViewModel>(inputs, actions, toasts);
    // As the home screen does when it loads.
    vm->screenShown();
  }
  void setVpn(VpnState next) {
    vpn = std::move(next);
    vm->vpnChanged();
  }
};

inline VpnState state(VpnStatus status, const QString& message = {}) {
  VpnState s;
  s.status = status;
  s.message = message;
  return s;
}

struct ShellRig {
  bool agreed = false;
  int stores = 0, sessions = 0, refreshes = 0, quits = 0;
  QList<QUrl> opened;
  std::unique_ptr<ShellViewModel> vm;

  ShellRig() {
    ShellViewModel::Actions actions;
    actions.agreementAccepted = [this]() -> QCoro::Task<bool> { co_return agreed; };
    actions.storeAgreement = [this]() -> QCoro::Task<> {
      ++stores;
      agreed = true;
      co_return;
    };
    actions.startSession = [this] { ++sessions; };
    actions.refreshProfile = [this] { ++refreshes; };
    actions.openUrl = [this](QUrl url) -> QCoro::Task<bool> {
      opened.append(url);
      co_return false;
    };
    actions.quit = [this] { ++quits; };
    actions.webBaseUrl = QStringLiteral("https://web.example");
    vm = std::make_unique<ShellViewModel>(std::move(actions));
  }
};

struct LinesRig {
  QList<Node> nodes{
      {101, QStringLiteral("日本 01"), 0, {}, QStringLiteral("35ms")},
      {102, QStringLiteral("香港 VIP"), 1, {}, QStringLiteral("20ms")},
      {103, QStringLiteral("美国 01"), 0, {}, QStringLiteral("180ms")},
  };
  std::optional<Node> selected = nodes[1];
  bool switching = false;
  bool accept = true;
  bool holdSelect = false;
  QList<qint64> chosen;
  int reloads = 0;
  QList<qint64> singBoxLines;  // lines whose engine (sing-box) is missing
  QStringList notices;
  ScreenNavigator nav;
  std::unique_ptr<LinesViewModel> vm;

  LinesRig() {
    LinesViewModel::Inputs inputs{[this] { return QList<NodeGroup>{}; }, [this] { return nodes; },
                                  [this] { return selected; }, [this] { return switching; },
                                  [this](const Node& node) -> std::optional<VpnEngine> {
                                    if (!singBoxLines.contains(node.id)) return std::nullopt;
                                    return VpnEngine::singBox;
                                  }};
    LinesViewModel::Actions actions{[this](Node node) -> QCoro::Task<bool> {
                                      chosen.append(node.id);
                                      if (holdSelect)
                                        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
                                      co_return accept;
                                    },
                                    [this]() -> QCoro::Task<> {
                                      ++reloads;
                                      co_return;
                                    },
                                    [this](const QString& text) { notices << text; }};
    vm = std::make_unique<LinesViewModel>(inputs, actions, nav);
  }
  QList<qint64> rowIds() const {
    QList<qint64> ids;
    for (const QVariantMap& row : modelRows(*vm->rows()))
      ids.append(row[QStringLiteral("lineId")].toLongLong());
    return ids;
  }
};

// Every view model in one ScreenModels, for the screens themselves.
struct ScreensRig {
  ShellRig shellRig;
  HomeRig homeRig;
  LinesRig linesRig;
  ScreenModels models;

  ScreensRig() {
    models.shell = shellRig.vm.get();
    models.nav = &linesRig.nav;
    models.toasts = &homeRig.toasts;
    models.home = homeRig.vm.get();
    models.lines = linesRig.vm.get();
    openHomePrompts(*homeRig.vm, linesRig.nav);
    // Here the home screen itself reports when it is shown.
    homeRig.vm->screenGone();
  }
};

}  // namespace screens_test
