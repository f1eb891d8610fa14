# The sign-in, registration and password-recovery pages: their view models
# and QML, added to the Tavrix.Screens module.
target_sources(tavrix_client_screens PRIVATE
  components/session_types.h
  components/countdown.cpp components/countdown.h
  account/account_form_view_model.cpp account/account_form_view_model.h
  account/sign_in_view_model.cpp account/sign_in_view_model.h
  account/register_view_model.cpp account/register_view_model.h
  account/recover_password_view_model.cpp account/recover_password_view_model.h
)
target_link_libraries(tavrix_client_screens PUBLIC tavrix_client_session tavrix_client_account)
target_include_directories(tavrix_client_screens PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/account)

# The pages stand on the shared form components (FormPage, FormCard,
# InputBox, PillButton).
qt_target_qml_sources(tavrix_client_screens
  QML_FILES
    account/SignInOption.qml
    account/SignInChooserScreen.qml
    account/AccountLoginScreen.qml
    account/RegisterScreen.qml
    account/CodeLoginScreen.qml
  RESOURCES
    account/icons/eye_open.svg
    account/icons/eye_off.svg
    account/icons/person_outline.svg
    account/icons/login.svg
    account/icons/lock_reset.svg
    account/icons/person_add.svg
    account/icons/chevron_right.svg
)
