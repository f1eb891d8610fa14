#include "connection/host_lookup.h"

#include <QCoro/QCoroSignal>
#include <QHostInfo>
#include <memory>
#include <stdexcept>

#include "core/app_logger.h"
#include "core/async.h"
#include "core/uncaught_errors.h"

namespace tavrix::client {
namespace {

// Receives the answer; it is also the lookup's context object, so an answer
// arriving after the coroutine has given up finds nobody to call.
std::string timeoutText(std::chrono::milliseconds limit) {
  return QStringLiteral("DNS lookup timed out after %1 ms").arg(limit.count()).toStdString();
}

struct LookupState {
  Completion completion;
  QHostInfo info;
  bool finished = false;
};

}  // namespace

QCoro::Task<QList<QHostAddress>> lookupHostAddresses(QString host,
                                                     std::chrono::milliseconds limit) {
  auto state = std::make_unique<LookupState>();
  LookupState* s = state.get();
  const int id = QHostInfo::lookupHost(host, &s->completion, [s](const QHostInfo& info) {
    s->info = info;
    s->finished = true;
    Q_EMIT s->completion.done();
  });
  if (!s->finished) {
    const auto fired = co_await qCoro(&s->completion, &Completion::done, limit);
    if (!fired && !s->finished) {
      QHostInfo::abortHostLookup(id);
      throw std::runtime_error(timeoutText(limit));
    }
  }
  if (s->info.error() != QHostInfo::NoError)
    throw std::runtime_error(s->info.errorString().toStdString());
  co_return s->info.addresses();
}

namespace {

QCoro::Task<HostLookup> lookupOne(HostResolver resolve, QString host,
                                  std::chrono::milliseconds limit) {
  HostLookup out{host, {}, std::nullopt};
  try {
    // The limit holds whatever the resolver does; the system resolver also
    // uses it to abandon its lookup.
    std::optional<QList<QHostAddress>> addresses =
        co_await withTimeout(resolve(host, limit), limit);
    if (!addresses) throw std::runtime_error(timeoutText(limit));
    out.addresses = std::move(*addresses);
  } catch (...) {
    out.failure = errorText(std::current_exception());
  }
  co_return out;
}

}  // namespace

QCoro::Task<std::vector<HostLookup>> lookupAll(HostResolver resolve, QStringList hosts,
                                               std::chrono::milliseconds limit) {
  // Tasks start running when made; awaiting them in order waits for the slowest.
  std::vector<QCoro::Task<HostLookup>> pending;
  pending.reserve(static_cast<std::size_t>(hosts.size()));
  for (const QString& host : hosts) pending.push_back(lookupOne(resolve, host, limit));
  std::vector<HostLookup> out;
  out.reserve(pending.size());
  for (QCoro::Task<HostLookup>& task : pending) out.push_back(co_await std::move(task));
  co_return out;
}

std::string hostRoute(const QHostAddress& address) {
  const bool v4 = address.protocol() == QAbstractSocket::IPv4Protocol;
  return (address.toString() + (v4 ? QStringLiteral("/32") : QStringLiteral("/128"))).toStdString();
}

}  // namespace tavrix::client
