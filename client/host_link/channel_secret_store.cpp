/*
 * Implements the secret store as three calls on the host's secure-storage method channel. Each
 * call sends its key, and for write the value, as a map of UTF-8 strings. Every reply passes
 * through ValueOrThrow, so an error answer surfaces as an exception from the awaiting coroutine.
 * Only read inspects the returned value.
 */
#include "host_link/channel_secret_store.h"

#include <stdexcept>

#include "tavrix/host_contract.h"

namespace tavrix::client {

namespace calls = contract::secure_storage;

ChannelSecretStore::ChannelSecretStore(engine::MessengerHandle messenger)
    : channel_(std::move(messenger), calls::kChannel) {}

QCoro::Task<std::optional<QString>> ChannelSecretStore::read(QString key) {
  engine::EncodableMap args{{calls::kKeyKey, engine::EncodableValue(key.toStdString())}};
  const engine::MethodReply reply =
      co_await channel_.invokeMethod(calls::kRead, engine::EncodableValue(std::move(args)));
  const engine::EncodableValue value = engine::ValueOrThrow(reply, calls::kRead);
  // A null answer means the key is absent. Any value other than null or text is rejected rather
  // than converted.
  if (value.IsNull()) co_return std::nullopt;
  const std::string* text = value.GetIf<std::string>();
  if (!text) throw std::runtime_error("secure storage answered read with a value that is not text");
  co_return std::optional<QString>(QString::fromStdString(*text));
}

QCoro::Task<> ChannelSecretStore::write(QString key, QString value) {
  engine::EncodableMap args{{calls::kKeyKey, engine::EncodableValue(key.toStdString())},
                            {calls::kValueKey, engine::EncodableValue(value.toStdString())}};
  const engine::MethodReply reply =
      co_await channel_.invokeMethod(calls::kWrite, engine::EncodableValue(std::move(args)));
  engine::ValueOrThrow(reply, calls::kWrite);
}

QCoro::Task<> ChannelSecretStore::remove(QString key) {
  engine::EncodableMap args{{calls::kKeyKey, engine::EncodableValue(key.toStdString())}};
  const engine::MethodReply reply =
      co_await channel_.invokeMethod(calls::kDelete, engine::EncodableValue(std::move(args)));
  engine::ValueOrThrow(reply, calls::kDelete);
}

}  // namespace tavrix::client
