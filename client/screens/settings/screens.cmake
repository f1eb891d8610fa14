# The settings tab, the account pages and the rewards pages (invitations,
# daily sign-in, orders, app information, account protection): their view
# models and QML, added to the Tavrix.Screens module.
target_sources(tavrix_client_screens PRIVATE
  settings/bind_contact_view_model.cpp settings/bind_contact_view_model.h
  settings/account_forms_view_models.cpp settings/account_forms_view_models.h
  settings/devices_view_model.cpp settings/devices_view_model.h
  settings/settings_view_model.cpp settings/settings_view_model.h
  settings/account_settings_view_model.cpp
  rewards/invite_view_model.cpp rewards/invite_view_model.h
  rewards/daily_sign_in_view_model.cpp rewards/daily_sign_in_view_model.h
  rewards/order_texts.cpp rewards/order_texts.h
  rewards/orders_view_model.cpp rewards/orders_view_model.h
  rewards/app_info_view_model.cpp rewards/app_info_view_model.h
)
target_link_libraries(tavrix_client_screens PUBLIC tavrix_client_session tavrix_client_account)
target_include_directories(tavrix_client_screens PRIVATE
  ${CMAKE_CURRENT_SOURCE_DIR}/settings ${CMAKE_CURRENT_SOURCE_DIR}/rewards)

qt_target_qml_sources(tavrix_client_screens
  QML_FILES
    components/FormPage.qml
    components/FormCard.qml
    components/InputBox.qml
    components/InfoRow.qml
    components/ConfirmDialog.qml
    components/TextButton.qml
    settings/SettingsScreen.qml
    settings/SettingsHeader.qml
    settings/DesktopSwitches.qml
    settings/AccountSettingsScreen.qml
    settings/ChangePasswordScreen.qml
    settings/BindContactScreen.qml
    settings/ChangeUsernameScreen.qml
    settings/DevicesScreen.qml
    settings/DeviceCard.qml
    rewards/InviteCentreScreen.qml
    rewards/DailySignInDialog.qml
    rewards/OrdersScreen.qml
    rewards/OrderCard.qml
    rewards/OrderDetailScreen.qml
    rewards/AppInfoScreen.qml
    rewards/UpdateDialog.qml
    rewards/AccountProtectionScreen.qml
  RESOURCES
    components/back_green.svg
    settings/icons/info_outline.svg
    settings/icons/lock_outline.svg
    settings/icons/phone.svg
    settings/icons/email.svg
    settings/icons/delete.svg
    settings/icons/copy.svg
    settings/icons/export.svg
)
