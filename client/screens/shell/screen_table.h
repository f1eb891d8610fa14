// Every screen the navigator can show over the tabs: its name (what the
// inspector's "pages" lists), its QML file in the module, whether it is a
// full page or a modal dialog, and who owns its view model.
#pragma once

#include <QString>
#include <QUrl>
#include <span>

namespace tavrix::client {

enum class Screen {
  Lines,
  AccountSettings,
  ChangePassword,
  BindContact,
  ChangeUsername,
  Devices,
  InviteCentre,
  Orders,
  OrderDetail,
  AppInfo,
  AccountProtection,
  PaymentConfirm,
  SignInChooser,
  AccountLogin,
  Register,
  CodeLogin,
  DailySignIn,
  Update,
  Confirm,
  DisconnectFirst,
  Congestion,
  PlanExpired,
};

enum class Presentation {
  Page,    // a full page over the tabs, on the page stack
  Dialog,  // a modal card in the middle of the window
  Sheet,   // a modal sheet along the bottom of the window
};

// Who the view model belongs to once the screen opens.
enum class ViewModelOwner {
  Screen,  // made for this screen; goes when the screen goes
  Caller,  // outlives the screen (an app-wide view model, a question asked)
};

struct ScreenEntry {
  Screen screen;
  const char* name;
  const char* file;  // "folder/FileName" in the module, without ".qml"
  Presentation presentation;
  ViewModelOwner owner;

  QString nameText() const { return QString::fromLatin1(name); }
  // The file's address in the module.
  QUrl url() const;
};

std::span<const ScreenEntry> screenTable();
const ScreenEntry& screenEntry(Screen screen);

}  // namespace tavrix::client
