/*
 * Holds one constant row per Screen value and answers lookups by indexing the row array with the
 * enumerator's integer value. The compile-time check below ties that indexing to the order of the
 * rows, so screenEntry needs no search. url() turns a row's file into a resource address under the
 * module's Screens folder.
 */
#include "screens/shell/screen_table.h"

#include <array>

namespace tavrix::client {

namespace {

using enum Screen;
// Short aliases keep each row on one or two lines; Sheet appears in a single row and is written
// out in full there.
constexpr Presentation kPage = Presentation::Page;
constexpr Presentation kDialog = Presentation::Dialog;
constexpr ViewModelOwner kOwn = ViewModelOwner::Screen;
constexpr ViewModelOwner kCaller = ViewModelOwner::Caller;

// In the order of the enumeration.
constexpr std::array kTable{
    ScreenEntry{Lines, "lines", "lines/LinePickerScreen", kPage, kCaller},
    ScreenEntry{AccountSettings, "settings/AccountSettingsScreen", "settings/AccountSettingsScreen",
                kPage, kOwn},
    ScreenEntry{ChangePassword, "settings/ChangePasswordScreen", "settings/ChangePasswordScreen",
                kPage, kOwn},
    ScreenEntry{BindContact, "settings/BindContactScreen", "settings/BindContactScreen", kPage,
                kOwn},
    ScreenEntry{ChangeUsername, "settings/ChangeUsernameScreen", "settings/ChangeUsernameScreen",
                kPage, kOwn},
    ScreenEntry{Devices, "settings/DevicesScreen", "settings/DevicesScreen", kPage, kOwn},
    ScreenEntry{InviteCentre, "rewards/InviteCentreScreen", "rewards/InviteCentreScreen", kPage,
                kOwn},
    ScreenEntry{Orders, "rewards/OrdersScreen", "rewards/OrdersScreen", kPage, kOwn},
    ScreenEntry{OrderDetail, "rewards/OrderDetailScreen", "rewards/OrderDetailScreen", kPage, kOwn},
    ScreenEntry{AppInfo, "rewards/AppInfoScreen", "rewards/AppInfoScreen", kPage, kOwn},
    ScreenEntry{AccountProtection, "rewards/AccountProtectionScreen",
                "rewards/AccountProtectionScreen", kPage, kOwn},
    ScreenEntry{PaymentConfirm, "paymentConfirm", "commerce/PaymentConfirmScreen", kPage, kOwn},
    ScreenEntry{SignInChooser, "account/SignInChooserScreen", "account/SignInChooserScreen", kPage,
                kOwn},
    ScreenEntry{AccountLogin, "account/AccountLoginScreen", "account/AccountLoginScreen", kPage,
                kOwn},
    ScreenEntry{Register, "account/RegisterScreen", "account/RegisterScreen", kPage, kOwn},
    ScreenEntry{CodeLogin, "account/CodeLoginScreen", "account/CodeLoginScreen", kPage, kOwn},
    ScreenEntry{DailySignIn, "DailySignInDialog", "rewards/DailySignInDialog", kDialog, kOwn},
    ScreenEntry{Update, "UpdateDialog", "rewards/UpdateDialog", kDialog, kOwn},
    ScreenEntry{Confirm, "ConfirmDialog", "components/ConfirmDialog", kDialog, kCaller},
    ScreenEntry{DisconnectFirst, "disconnectFirst", "commerce/DisconnectFirstDialog", kDialog,
                kCaller},
    ScreenEntry{Congestion, "congestion", "home/CongestionPrompt", Presentation::Sheet, kOwn},
    ScreenEntry{PlanExpired, "planExpired", "home/PlanExpiredDialog", kDialog, kOwn},
};

// Walks every row and fails on the first one whose enumerator differs from its position; swapping
// the Orders and OrderDetail rows, for example, puts enumerator 8 at position 7 and returns false.
constexpr bool inEnumOrder() {
  for (std::size_t i = 0; i < kTable.size(); ++i)
    if (static_cast<std::size_t>(kTable[i].screen) != i) return false;
  return true;
}
// Breaks the build when the rows fall out of order, because screenEntry would otherwise hand back
// another screen's row.
static_assert(inEnumOrder(), "the screen table follows the enumeration");

}  // namespace

// The ".qml" suffix is added here, so rows store the file without it: "rewards/OrdersScreen"
// becomes qrc:/Tavrix/Screens/rewards/OrdersScreen.qml.
QUrl ScreenEntry::url() const {
  return QUrl(QStringLiteral("qrc:/Tavrix/Screens/%1.qml").arg(QLatin1String(file)));
}

std::span<const ScreenEntry> screenTable() { return kTable; }

// Uses the enumerator's value as the row index, which the ordering check above guarantees for
// every row.
const ScreenEntry& screenEntry(Screen screen) { return kTable[static_cast<std::size_t>(screen)]; }

}  // namespace tavrix::client
