// The host's encrypted secret store, reached through its plug-in channel
// "tavrix/secure_storage" on the engine's messenger.
#pragma once

#include "core/secret_store.h"
#include "engine/binary_messenger.h"
#include "engine/method_channel.h"

namespace tavrix::client {

// Calls "read" {"key"} -> text or null, "write" {"key","value"} and
// "delete" {"key"}. An error answer or a missing plug-in is thrown as
// std::runtime_error; Preferences turns that into its fallbacks.
class ChannelSecretStore : public SecretStore {
 public:
  explicit ChannelSecretStore(engine::MessengerHandle messenger);
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<> write(QString key, QString value) override;
  QCoro::Task<> remove(QString key) override;

 private:
  engine::MethodChannel channel_;
};

}  // namespace tavrix::client
