// Hands a URI to the system's default handler outside the client (the
// browser for web and file URIs), through the host's URL launcher plug-in.
#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

namespace tavrix::client {

inline constexpr char kUrlLauncherChannel[] = "tavrix/url_launcher";

class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  // Whether the handler took the URI; a failure of the channel is thrown.
  virtual QCoro::Task<bool> launchExternalUrl(QUrl url) = 0;
};

// "launch" {"url"} -> bool on the plug-in channel.
class ChannelUrlLauncher : public UrlLauncher {
 public:
  explicit ChannelUrlLauncher(engine::MessengerHandle messenger);
  QCoro::Task<bool> launchExternalUrl(QUrl url) override;

 private:
  engine::MethodChannel channel_;
};

}  // namespace tavrix::client
