// The host's two warning messages, and how they are presented.
#pragma once

#include <QString>
#include <functional>

class QWindow;

namespace tavrix::host {

inline constexpr char kCaption[] = "Tavrix加速器";
inline constexpr char kOtherClientAtStartText[] =
    "检测到其他 VPN 客户端正在运行。为避免多个客户端争用 VPN 服务，请彻底关闭其他 VPN "
    "客户端及其服务，再启动Tavrix加速器。";
inline constexpr char kOtherClientWhileRunningText[] =
    "检测到其他 VPN 客户端已启动。为避免多个客户端争用 VPN 服务，Tavrix加速器将退出，请彻底关闭"
    "其他 VPN 客户端及其服务后再使用。";

// Shows a warning with one OK button and returns when it is dismissed.
using MessagePresenter =
    std::function<void(QWindow* owner, const QString& caption, const QString& text)>;

// Qt message boxes; when TAVRIX_HOST_MESSAGE_SINK names a file, each message
// is appended to it as one line instead (tests and unattended runs).
MessagePresenter DefaultMessagePresenter();

}  // namespace tavrix::host
