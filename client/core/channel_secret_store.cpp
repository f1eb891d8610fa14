/*
 * Forwards secret storage to the engine's secure-storage method channel. Read, write and delete
 * each send a map holding the key, plus the value for write, and await the reply. ValueOrThrow
 * turns an error reply into an exception that propagates to the awaiting caller.
 */
#include "core/channel_secret_store.h"

#include <stdexcept>

namespace tavrix::client {

ChannelSecretStore::ChannelSecretStore(engine::MessengerHandle messenger)
    : channel_(std::move(messenger), kSecureStorageChannel) {}

QCoro::Task<std::optional<QString>> ChannelSecretStore::read(QString key) {
  // Key and value go over the channel as UTF-8 through toStdString.
  engine::EncodableMap args{{"key", engine::EncodableValue(key.toStdString())}};
  const engine::MethodReply reply =
      co_await channel_.invokeMethod("read", engine::EncodableValue(std::move(args)));
  const engine::EncodableValue value = engine::ValueOrThrow(reply, "read");
  // A null reply means nothing is stored under the key; this is distinct from a stored empty
  // string.
  if (value.IsNull()) co_return std::nullopt;
  const std::string* text = value.GetIf<std::string>();
  // Any reply other than null or text is treated as a protocol failure.
  if (!text) throw std::runtime_error("secure storage answered read with a value that is not text");
  co_return std::optional<QString>(QString::fromStdString(*text));
}

QCoro::Task<> ChannelSecretStore::write(QString key, QString value) {
  engine::EncodableMap args{{"key", engine::EncodableValue(key.toStdString())},
                            {"value", engine::EncodableValue(value.toStdString())}};
  const engine::MethodReply reply =
      co_await channel_.invokeMethod("write", engine::EncodableValue(std::move(args)));
  engine::ValueOrThrow(reply, "write");
}

QCoro::Task<> ChannelSecretStore::remove(QString key) {
  engine::EncodableMap args{{"key", engine::EncodableValue(key.toStdString())}};
  // The channel method is named "delete" although the C++ method is remove.
  const engine::MethodReply reply =
      co_await channel_.invokeMethod("delete", engine::EncodableValue(std::move(args)));
  engine::ValueOrThrow(reply, "delete");
}

}  // namespace tavrix::client
