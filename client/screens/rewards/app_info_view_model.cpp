/*
 * Backs the app information page and its update dialog. checkForUpdate sets checking_ and starts
 * check() detached. check asks the rewards service for the latest version, then either opens an
 * UpdateDialogViewModel for a non-blank version or shows a toast, and finally clears checking_.
 * The dialog's buttons close it through the navigator, and updateTapped also launches the download
 * address.
 */
#include "screens/rewards/app_info_view_model.h"

#include <tavrix/build_settings.h>

#include <QPointer>
#include <QUrl>

#include "account/rewards_service.h"
#include "core/app_logger.h"
#include "core/async.h"
#include "core/uncaught_errors.h"
#include "screens/shell/navigation.h"

namespace tavrix::client {

QString environmentText(const QString& environmentName) {
  // For example, " Production " becomes "production" and gives 生产环境, while an empty name gives
  // 测试环境.
  const QString name = environmentName.trimmed().toLower();
  return name == QLatin1String("prod") || name == QLatin1String("production")
             ? QStringLiteral("生产环境")
             : QStringLiteral("测试环境");
}

AppInfoViewModel::AppInfoViewModel(const AccountPages& pages, QString deviceUuid, QObject* parent)
    : QObject(parent), pages_(pages), deviceUuid_(std::move(deviceUuid)) {}

QString AppInfoViewModel::environment() const {
  // The build's environment is used only when the pages carry no environment name.
  return environmentText(pages_.environmentName.isEmpty()
                             ? QString::fromUtf8(tavrix::build::kEnvironment)
                             : pages_.environmentName);
}

void AppInfoViewModel::checkForUpdate() {
  // A second tap while a check runs is ignored.
  if (checking_) return;
  checking_ = true;
  Q_EMIT changed();
  spawnDetached(check());
}

QCoro::Task<> AppInfoViewModel::check() {
  QPointer self(this);
  try {
    VersionInfo info = co_await pages_.rewards.getLatestVersion();
    // The page may be gone when the answer arrives; then nothing is shown and checking_ is left
    // untouched.
    if (!self) co_return;
    // A blank version means there is nothing to offer, so the user gets a toast instead of a
    // dialog.
    if (info.version.trimmed().isEmpty()) {
      pages_.toast(QStringLiteral("暂无更新信息"));
    } else {
      pages_.navigator.open(Screen::Update, new UpdateDialogViewModel(pages_, std::move(info)));
    }
  } catch (...) {
    if (self) pages_.toast(QStringLiteral("检查更新失败：") + errorText(std::current_exception()));
  }
  if (!self) co_return;
  checking_ = false;
  Q_EMIT changed();
}

UpdateDialogViewModel::UpdateDialogViewModel(const AccountPages& pages, VersionInfo info,
                                             QObject* parent)
    : DialogViewModel(parent), pages_(pages), info_(std::move(info)) {}

QString UpdateDialogViewModel::title() const {
  return info_.force_update ? QStringLiteral("发现强制更新") : QStringLiteral("发现新版本");
}

QString UpdateDialogViewModel::text() const { return QStringLiteral("最新版本：") + info_.version; }

void UpdateDialogViewModel::laterTapped() { pages_.navigator.close(this); }

void UpdateDialogViewModel::closeTapped() { pages_.navigator.close(this); }

void UpdateDialogViewModel::updateTapped() {
  // The url and the service reference are taken before close(), because close may destroy this
  // object along with its pages_.
  const QUrl url(downloadUrl());
  RewardsService& rewards = pages_.rewards;
  pages_.navigator.close(this);  // may destroy this view model
  spawnDetached([](RewardsService& service, QUrl target) -> QCoro::Task<> {
    co_await service.launchWebUrl(target);
  }(rewards, url));
}

}  // namespace tavrix::client
