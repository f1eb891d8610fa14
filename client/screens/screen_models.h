// The app-wide view models and the navigator the screens see, handed to the
// QML shell as one required property (`models`). The app's screen factory
// (client/app/screen_factory.*) makes them; each screen takes what it needs,
// and the pages over the tabs get their own view model as `vm`.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>

#include "screens/commerce/purchase_view_model.h"
#include "screens/components/toast_controller.h"
#include "screens/home/home_view_model.h"
#include "screens/lines/lines_view_model.h"
#include "screens/settings/settings_view_model.h"
#include "screens/shell/screen_navigator.h"
#include "screens/shell/shell_view_model.h"

namespace tavrix::client {

class ScreenModels : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  Q_PROPERTY(tavrix::client::ShellViewModel* shell MEMBER shell CONSTANT FINAL)
  Q_PROPERTY(tavrix::client::ScreenNavigator* nav MEMBER nav CONSTANT FINAL)
  Q_PROPERTY(tavrix::client::ToastController* toasts MEMBER toasts CONSTANT FINAL)
  Q_PROPERTY(tavrix::client::HomeViewModel* home MEMBER home CONSTANT FINAL)
  Q_PROPERTY(tavrix::client::LinesViewModel* lines MEMBER lines CONSTANT FINAL)
  Q_PROPERTY(tavrix::client::PurchaseViewModel* purchase MEMBER purchase CONSTANT FINAL)
  Q_PROPERTY(tavrix::client::SettingsViewModel* settings MEMBER settings CONSTANT FINAL)

 public:
  using QObject::QObject;

  ShellViewModel* shell = nullptr;
  ScreenNavigator* nav = nullptr;
  ToastController* toasts = nullptr;
  HomeViewModel* home = nullptr;
  LinesViewModel* lines = nullptr;
  PurchaseViewModel* purchase = nullptr;
  SettingsViewModel* settings = nullptr;
};

}  // namespace tavrix::client
