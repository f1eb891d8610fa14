/*
 * Runs the frame's start-up gate and tab state over callbacks supplied in Actions. gateShown
 * triggers one agreement check. A stored acceptance goes straight to enter; otherwise the QML is
 * asked to show the agreement and answers with accept, which stores and enters, or decline, which
 * quits. enter flips ready once and starts the session.
 */
#include "screens/shell/shell_view_model.h"

#include <QPointer>

#include "core/app_logger.h"

namespace tavrix::client {

ShellViewModel::ShellViewModel(Actions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {}

void ShellViewModel::selectTab(int tab) {
  // Out-of-range values and reselecting the current tab are ignored, so tabChanged fires only on a
  // real change.
  if (tab < Home || tab > Settings || tab == tab_) return;
  tab_ = tab;
  emit tabChanged();
  if (tab == Settings && actions_.refreshProfile) actions_.refreshProfile();
}

void ShellViewModel::gateShown() {
  // Later calls, such as the gate being shown again, do nothing, so the agreement is checked only
  // once.
  if (gateChecked_) return;
  gateChecked_ = true;
  // The task is started and not awaited; it finishes on its own.
  checkAgreement();
}

QCoro::Task<> ShellViewModel::checkAgreement() {
  // The view model may be destroyed while awaiting, so members are touched only after the guard
  // confirms it still exists.
  QPointer self(this);
  bool accepted = false;
  try {
    accepted = co_await actions_.agreementAccepted();
  } catch (const std::exception& error) {
    AppLogger::warn(QStringLiteral("Agreement flag unreadable: %1").arg(error.what()));
  }
  if (!self) co_return;
  if (accepted)
    enter();
  else
    emit agreementRequested();
}

void ShellViewModel::acceptAgreement() { storeAndEnter(); }

QCoro::Task<> ShellViewModel::storeAndEnter() {
  QPointer self(this);
  try {
    co_await actions_.storeAgreement();
  } catch (const std::exception& error) {
    // The user agreed; a flag that could not be kept only means the question
    // comes back on the next start.
    AppLogger::warn(QStringLiteral("Agreement flag not stored: %1").arg(error.what()));
  }
  // Enters even when storing failed, since the user did agree.
  if (self) enter();
}

void ShellViewModel::declineAgreement() {
  AppLogger::info(QStringLiteral("Agreement declined; quitting"));
  if (actions_.quit) actions_.quit();
}

void ShellViewModel::enter() {
  // Makes readyChanged and startSession happen at most once.
  if (ready_) return;
  ready_ = true;
  emit readyChanged();
  if (actions_.startSession) actions_.startSession();
}

QUrl ShellViewModel::userAgreementUrl() const {
  // The path is appended to the base as plain text, with no separator handling.
  return QUrl(actions_.webBaseUrl + QStringLiteral("/user-agreement.html"));
}

QUrl ShellViewModel::privacyPolicyUrl() const {
  return QUrl(actions_.webBaseUrl + QStringLiteral("/privacy-policy.html"));
}

void ShellViewModel::openUserAgreement() { open(userAgreementUrl()); }

void ShellViewModel::openPrivacyPolicy() { open(privacyPolicyUrl()); }

QCoro::Task<> ShellViewModel::open(QUrl url) {
  // Without an openUrl callback nothing happens and nothing is logged.
  if (!actions_.openUrl) co_return;
  bool opened = false;
  try {
    opened = co_await actions_.openUrl(url);
  } catch (const std::exception& error) {
    AppLogger::warn(QStringLiteral("Link not opened: %1").arg(error.what()));
  }
  // The dialog stays open either way.
  if (!opened) AppLogger::warn(QStringLiteral("Link not opened: %1").arg(url.toString()));
}

}  // namespace tavrix::client
