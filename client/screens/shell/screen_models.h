// The view models and services the screens see, handed to the QML shell as
// one required property (`models`) and passed on to every page. The app
// (client/app/AppScreens) makes them; each screen takes what it needs.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

#include "screens/components/session_types.h"
#include "screens/components/toast_controller.h"
#include "screens/home/home_view_model.h"
#include "screens/lines/lines_view_model.h"
#include "screens/rewards/invite_view_model.h"
#include "screens/settings/page_requests.h"
#include "screens/settings/settings_view_model.h"
#include "screens/shell/navigator.h"
#include "screens/shell/shell_view_model.h"

namespace tavrix::client {

class ScreenModels : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  Q_PROPERTY(tavrix::client::ShellViewModel* shell MEMBER shell CONSTANT FINAL)
  Q_PROPERTY(tavrix::client::Navigator* nav MEMBER nav CONSTANT FINAL)
  Q_PROPERTY(tavrix::client::ToastController* toasts MEMBER toasts CONSTANT FINAL)
  Q_PROPERTY(tavrix::client::HomeViewModel* home MEMBER home CONSTANT FINAL)
  Q_PROPERTY(tavrix::client::LinesViewModel* lines MEMBER lines CONSTANT FINAL)
  Q_PROPERTY(tavrix::client::SettingsViewModel* settings MEMBER settings CONSTANT FINAL)
  Q_PROPERTY(tavrix::client::PageRequests* pageRequests MEMBER pageRequests CONSTANT FINAL)
  // The invitation centre, for the purchase tab's banner.
  Q_PROPERTY(tavrix::client::InviteCentreOpener* invites MEMBER invites CONSTANT FINAL)
  // The application state, for the pages that make their view model in QML.
  Q_PROPERTY(tavrix::client::SessionController* session MEMBER session CONSTANT FINAL)

 public:
  using QObject::QObject;

  ShellViewModel* shell = nullptr;
  Navigator* nav = nullptr;
  ToastController* toasts = nullptr;
  HomeViewModel* home = nullptr;
  LinesViewModel* lines = nullptr;
  SettingsViewModel* settings = nullptr;
  PageRequests* pageRequests = nullptr;
  InviteCentreOpener* invites = nullptr;
  SessionController* session = nullptr;
};

}  // namespace tavrix::client
