// Hands a URI to the system's default handler outside the client (the
// browser for web and file URIs), through the host's URL launcher plug-in.
// Links from the vendor go through launchWebUrl, which opens web URLs only;
// the client's own local pages (the support chat) are file URIs.
#pragma once

#include <QCoro/QCoroTask>
#include <QUrl>

#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

namespace tavrix::client {

class UrlLauncher {
 public:
  virtual ~UrlLauncher() = default;
  // Whether the handler took the URI; a failure of the channel is thrown.
  virtual QCoro::Task<bool> launchExternalUrl(QUrl url) = 0;
};

// Whether `url` is an absolute http or https URL with a host: the only kind
// of link from the vendor's API (payment pages, update downloads, web pages)
// the client hands to the desktop.
bool isWebUrl(const QUrl& url);
// `url` fit for a log line: no user info, query or fragment (they may carry
// tokens).
QString loggableUrl(const QUrl& url);
// isWebUrl that logs a refusal, by the URL's scheme alone.
bool admitWebUrl(const QUrl& url);
// launchExternalUrl for a link from the vendor: anything but a web URL is
// not handed on; it answers false (the caller's "not opened") and is logged.
QCoro::Task<bool> launchWebUrl(UrlLauncher& launcher, QUrl url);

// "launch" {"url"} -> bool on the plug-in channel. The URL goes fully
// percent-encoded: the host parses it strictly, and a space or a non-ASCII
// character left as it is would make that parse fail.
class ChannelUrlLauncher : public UrlLauncher {
 public:
  explicit ChannelUrlLauncher(engine::MessengerHandle messenger);
  QCoro::Task<bool> launchExternalUrl(QUrl url) override;

 private:
  engine::MethodChannel channel_;
};

}  // namespace tavrix::client
