/*
 * Turns the VPN status names that the app sends into the tray's icon, tooltip, menu text and
 * desktop notifications, and sends menu clicks back to the app. TrayModel holds the status on its
 * own and decides, for each change, whether a notification is due. TrayController passes each
 * setStatus call to the model through ApplyStatus, then Refresh redraws the icon and menu from the
 * model. Every answer on the tray channel is the State() snapshot, which also records the last
 * notification, how many were sent and the last menu action. The system tray icon exists only when
 * the desktop offers a tray, but the channels and the menu work either way.
 */
#include "tray.h"

// GCC 12 reports moved-from variants inside lists of EncodableValue as
// possibly uninitialised (a known false positive; the codec does the same).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QQuickView>

namespace tavrix::host {
namespace {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;

// Title of every notification and the start of every tooltip.
const QString kTitle = QStringLiteral("Tavrix加速器");

// Maps the app's status names onto three icon states: the four in-between names count as
// connecting, and any other name, including error, counts as disconnected.
TrayStatus StatusOf(const QString& vpnStatus) {
  if (vpnStatus == QLatin1String("connected")) return TrayStatus::kConnected;
  if (vpnStatus == QLatin1String("preparing") || vpnStatus == QLatin1String("connecting") ||
      vpnStatus == QLatin1String("reconnecting") || vpnStatus == QLatin1String("disconnecting")) {
    return TrayStatus::kConnecting;
  }
  return TrayStatus::kDisconnected;
}

// True when any character lies in the CJK Unified Ideographs block (U+4E00 to U+9FFF); this tells
// translated reasons apart from raw engine text.
bool HasChinese(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
  }
  return false;
}

// The headline and the app's reason, said once: a reason that opens with a
// headline of its own ("连接失败：…") loses it, and a reason with no Chinese
// in it (an engine's or the service's untranslated text) is left out; the
// app's log keeps the full text.
QString WithReason(const QString& headline, const QString& message) {
  QString reason = message.trimmed();
  // Repeats until no opening matches, so stacked headlines all go: "连接失败：连接已断开：x" takes two passes
  // and leaves "x", which has no Chinese, so only the headline is returned.
  for (bool again = true; again;) {
    again = false;
    for (const QString& opening : {QStringLiteral("连接失败"), QStringLiteral("连接已断开")}) {
      if (!reason.startsWith(opening)) continue;
      reason = reason.mid(opening.size());
      // Drops the separator after the opening: any mix of full-width colon U+FF1A, ASCII colon and
      // whitespace.
      while (!reason.isEmpty() && (reason.front() == QChar(0xFF1A) || reason.front() == u':' ||
                                   reason.front().isSpace()))
        reason.remove(0, 1);
      again = true;
    }
  }
  return HasChinese(reason) ? headline + QStringLiteral("：") + reason : headline;
}

// Returns empty when the arguments are not a map, lack the key or hold a non-string there; callers
// treat empty as absent.
QString StringArgument(const EncodableValue& arguments, const char* key) {
  const auto* map = arguments.GetIf<EncodableMap>();
  if (map == nullptr) return {};
  auto it = map->find(key);
  if (it == map->end()) return {};
  const auto* text = it->second.GetIf<std::string>();
  return text == nullptr ? QString() : QString::fromStdString(*text);
}

// Uses the window's own icon when it has one, otherwise a plain filled circle, so StatusIcon
// always has a base to badge.
QIcon BaseIcon(QQuickView* view) {
  if (view != nullptr && !view->icon().isNull()) return view->icon();
  QPixmap pixmap(64, 64);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x2f, 0x6b, 0xff));
  painter.drawEllipse(4, 4, 56, 56);
  return QIcon(pixmap);
}

}  // namespace

// Gives the name used for the status and icon fields in State(); the return after the switch keeps
// every path returning a value.
QString TrayStatusName(TrayStatus status) {
  switch (status) {
    case TrayStatus::kConnected:
      return QStringLiteral("connected");
    case TrayStatus::kConnecting:
      return QStringLiteral("connecting");
    case TrayStatus::kDisconnected:
      break;
  }
  return QStringLiteral("disconnected");
}

std::optional<TrayNotification> TrayModel::SetVpnStatus(const QString& status,
                                                        const QString& message) {
  const QString previous = vpnStatus_;
  vpnStatus_ = status;
  status_ = StatusOf(status);
  // The new status is stored first, so the model always follows the app; a repeated status then
  // yields no notification.
  if (status == previous) return std::nullopt;
  // A tunnel that is re-establishing itself was up, and is not down yet.
  const bool wasUp =
      previous == QLatin1String("connected") || previous == QLatin1String("reconnecting");
  // Entering connected from reconnecting reports that the link is restored; from any other status
  // it reports that acceleration is on.
  if (status == QLatin1String("connected")) {
    return TrayNotification{kTitle, previous == QLatin1String("reconnecting")
                                        ? QStringLiteral("连接已恢复")
                                        : QStringLiteral("加速已开启")};
  }
  if (status == QLatin1String("reconnecting")) {
    // Only a drop from a live tunnel is news; reconnecting after any other status stays silent.
    if (previous != QLatin1String("connected")) return std::nullopt;
    return TrayNotification{kTitle, QStringLiteral("连接中断，正在重新连接")};
  }
  // A stop the user asked for passes through "disconnecting" and is no news.
  if (wasUp && (status == QLatin1String("error") || status == QLatin1String("disconnected"))) {
    return TrayNotification{kTitle, WithReason(QStringLiteral("连接已断开"), message)};
  }
  // A failed attempt is an error that follows preparing or connecting. Reconnecting was already
  // handled above as wasUp, and an error after disconnecting is excluded.
  if (status == QLatin1String("error") && StatusOf(previous) == TrayStatus::kConnecting &&
      previous != QLatin1String("disconnecting")) {
    return TrayNotification{kTitle, WithReason(QStringLiteral("连接失败"), message)};
  }
  return std::nullopt;
}

QString TrayModel::ToggleText() const {
  return status_ == TrayStatus::kDisconnected ? QStringLiteral("连接") : QStringLiteral("断开连接");
}

// Copies the base icon at 64×64, halves every pixel's alpha when disconnected, then draws a 26 px
// badge with a white ring at (36,36), in the lower-right corner.
QIcon TrayController::StatusIcon(const QIcon& base, TrayStatus status) {
  // Painted on an image with alpha, so dimming works whatever the base is.
  QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // This painter sits in its own scope so it has ended before the image is converted or painted
    // on again.
    QPainter copy(&image);
    copy.drawPixmap(0, 0, base.pixmap(64, 64));
  }
  QColor badge;
  switch (status) {
    case TrayStatus::kConnected:
      badge = QColor(0x22, 0xc5, 0x5e);
      break;
    case TrayStatus::kConnecting:
      badge = QColor(0xf5, 0x9e, 0x0b);
      break;
    case TrayStatus::kDisconnected:
      badge = QColor(0x9c, 0xa3, 0xaf);
      break;
  }
  if (status == TrayStatus::kDisconnected) {
    // A half-transparent icon reads as "off" at tray sizes.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), qAlpha(line[x]) / 2);
      }
    }
  }
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::white, 3));
  painter.setBrush(badge);
  painter.drawEllipse(QRectF(36, 36, 26, 26));
  painter.end();
  return QIcon(QPixmap::fromImage(image));
}

TrayController::TrayController(engine::BinaryMessenger* messenger, QQuickView* view,
                               std::unique_ptr<Notifier> notifier)
    : channel_(messenger, contract::tray::kChannel),
      actions_(messenger, contract::tray_actions::kChannel),
      view_(view),
      notifier_(std::move(notifier)),
      base_(BaseIcon(view)) {
  // The menu order here is the order that State() reports.
  toggle_ = menu_.addAction(model_.ToggleText());
  show_ = menu_.addAction(QStringLiteral("显示窗口"));
  export_ = menu_.addAction(QStringLiteral("导出日志"));
  menu_.addSeparator();
  quit_ = menu_.addAction(QStringLiteral("退出"));
  // Each connection uses menu_ as its context, so the lambdas stop firing once the menu is
  // destroyed.
  QObject::connect(toggle_, &QAction::triggered, &menu_, [this] { Trigger("toggle"); });
  QObject::connect(show_, &QAction::triggered, &menu_, [this] { Trigger("show"); });
  QObject::connect(export_, &QAction::triggered, &menu_, [this] { Trigger("exportLogs"); });
  QObject::connect(quit_, &QAction::triggered, &menu_, [this] { Trigger("quit"); });

  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    icon_ = std::make_unique<QSystemTrayIcon>();
    icon_->setContextMenu(&menu_);
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, &menu_,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                       // A plain click on the icon shows the window; other activation reasons are
                       // left to the context menu.
                       if (reason == QSystemTrayIcon::Trigger) Trigger("show");
                     });
  }
  // Refresh runs before show so the icon first appears with the current status image.
  Refresh();
  if (icon_) icon_->show();

  channel_.SetMethodCallHandler(
      [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        if (call.method == contract::tray::kSetStatus) {
          const QString status = StringArgument(call.arguments, contract::tray::kStatusKey);
          // An empty or non-string status is rejected; a missing message is simply empty.
          if (status.isEmpty()) {
            result->Error("BAD_ARGUMENTS", "setStatus requires a status.");
            return;
          }
          ApplyStatus(status, StringArgument(call.arguments, contract::tray::kMessageKey));
          result->Success(State());
        } else if (call.method == contract::tray::kState) {
          result->Success(State());
        } else if (call.method == contract::tray::kTrigger) {
          // Trigger returns false for an unknown action name, which becomes BAD_ARGUMENTS.
          if (!Trigger(StringArgument(call.arguments, contract::tray::kActionKey))) {
            result->Error("BAD_ARGUMENTS", "trigger requires a known action.");
            return;
          }
          result->Success(State());
        } else {
          result->NotImplemented();
        }
      });
}

TrayController::~TrayController() {
  if (icon_) icon_->hide();
}

void TrayController::ApplyStatus(const QString& status, const QString& message) {
  std::optional<TrayNotification> note = model_.SetVpnStatus(status, message);
  if (note) {
    last_ = note;
    ++sent_;
    // Delivered is false when there is no notifier or the notifier reports failure; the
    // notification is still counted and kept as last_.
    lastDelivered_ = notifier_ != nullptr && notifier_->Notify(note->title, note->body);
  }
  Refresh();
}

void TrayController::Refresh() {
  toggle_->setText(model_.ToggleText());
  // Without a tray, only the menu text follows the status.
  if (icon_) {
    icon_->setIcon(StatusIcon(base_, model_.status()));
    QString tip = kTitle;
    switch (model_.status()) {
      case TrayStatus::kConnected:
        tip += QStringLiteral(" - 已连接");
        break;
      case TrayStatus::kConnecting:
        tip += QStringLiteral(" - 连接中");
        break;
      case TrayStatus::kDisconnected:
        tip += QStringLiteral(" - 未连接");
        break;
    }
    icon_->setToolTip(tip);
  }
}

bool TrayController::Trigger(const QString& action) {
  if (action == QLatin1String("toggle")) {
    // Toggle decides from the model: when disconnected it asks the app to connect, when connecting
    // or connected it asks it to disconnect. The method name it sends, not "toggle", is stored as
    // lastAction_.
    lastAction_ = QString::fromLatin1(model_.status() == TrayStatus::kDisconnected
                                          ? contract::tray_actions::kConnect
                                          : contract::tray_actions::kDisconnect);
    actions_.InvokeMethod(lastAction_.toStdString(), EncodableValue());
  } else if (action == QLatin1String("exportLogs")) {
    lastAction_ = action;
    actions_.InvokeMethod(contract::tray_actions::kExportLogs, EncodableValue());
  } else if (action == QLatin1String("show")) {
    lastAction_ = action;
    // view_ is a QPointer, so a window that has already been destroyed is skipped.
    if (view_) {
      view_->show();
      view_->raise();
      view_->requestActivate();
    }
  } else if (action == QLatin1String("quit")) {
    lastAction_ = action;
    QCoreApplication::quit();
  } else {
    // An unknown action leaves lastAction_ unchanged.
    return false;
  }
  return true;
}

EncodableValue TrayController::State() const {
  EncodableList menu;
  for (QAction* action : menu_.actions()) {
    // Separators are skipped, so the menu list holds the four actions.
    if (action->isSeparator()) continue;
    EncodableMap item;
    item["text"] = EncodableValue(action->text().toStdString());
    item["enabled"] = EncodableValue(action->isEnabled());
    menu.push_back(EncodableValue(std::move(item)));
  }
  EncodableValue notification;
  if (last_) {
    EncodableMap note;
    note["title"] = EncodableValue(last_->title.toStdString());
    note["body"] = EncodableValue(last_->body.toStdString());
    note["delivered"] = EncodableValue(lastDelivered_);
    notification = EncodableValue(std::move(note));
  }
  const std::string status = TrayStatusName(model_.status()).toStdString();
  EncodableMap state;
  state["status"] = EncodableValue(status);
  state["vpnStatus"] = EncodableValue(model_.vpnStatus().toStdString());
  // The icon name is "tray-" plus the status name, for example "tray-connecting".
  state["icon"] = EncodableValue("tray-" + status);
  state["menu"] = EncodableValue(std::move(menu));
  state["available"] = EncodableValue(icon_ != nullptr);
  state["notification"] = std::move(notification);
  state["notifications"] = EncodableValue(static_cast<std::int32_t>(sent_));
  if (!lastAction_.isEmpty())
    state["lastAction"] = EncodableValue(lastAction_.toStdString());
  else
    state["lastAction"] = EncodableValue();
  return EncodableValue(std::move(state));
}

namespace {

// Owns a TrayController that uses the desktop notifier, and keeps it alive as long as the engine
// keeps the plugin.
class TrayPlugin : public engine::Plugin {
 public:
  TrayPlugin(engine::BinaryMessenger* messenger, QQuickView* view)
      : controller_(messenger, view, MakeDesktopNotifier()) {}

 private:
  TrayController controller_;
};

}  // namespace

void RegisterTrayPlugin(engine::PluginRegistrar* registrar) {
  registrar->AddPlugin(std::make_unique<TrayPlugin>(registrar->messenger(), registrar->view()));
}

}  // namespace tavrix::host
