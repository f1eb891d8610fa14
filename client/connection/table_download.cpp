/*
 * Fetches one smart-routing table part and checks it. fetch applies a redirect policy, a size
 * guard driven by download progress and one time limit, and turns status, length and network
 * errors into thrown messages; verifiedTableLines then checks size, optional digest and UTF-8 and
 * cuts the raw bytes into lines. part joins the two, and every failure surfaces as
 * std::runtime_error.
 */
#include "connection/table_download.h"

#include <QCoro/QCoroNetworkReply>
#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <stdexcept>

#include "routing/text.h"

namespace tavrix::client {
namespace {

constexpr char kOversized[] = "oversized";

[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

QString sha256Hex(QByteArrayView bytes) {
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

bool digestMatches(const QByteArray& body, const QString& expected) {
  if (sha256Hex(body) == expected) return true;
  // Accepts either a digest of the whole body or, when the trimmed first line opens with #, a
  // digest of everything after that line's newline; a body without any newline only gets the first
  // test.
  const qsizetype lf = body.indexOf('\n');
  if (lf < 0) return false;
  if (!QString::fromUtf8(body.left(lf)).trimmed().startsWith(QLatin1Char('#'))) return false;
  return sha256Hex(QByteArrayView(body).sliced(lf + 1)) == expected;
}

}  // namespace

TableDownloader::TableDownloader(std::chrono::milliseconds limit)
    : limit_(limit), http_(std::make_unique<QNetworkAccessManager>()) {}

TableDownloader::~TableDownloader() = default;

QCoro::Task<std::vector<std::string>> TableDownloader::part(QString url, QString sha256) {
  url = url.trimmed();
  if (url.isEmpty()) co_return std::vector<std::string>{};
  const QByteArray body = co_await fetch(url);
  co_return verifiedTableLines(body, sha256);
}

QCoro::Task<QByteArray> TableDownloader::fetch(QString url) {
  QNetworkRequest request{QUrl(url)};
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  // deleteLater defers deleting the reply to the event loop instead of deleting it while this
  // coroutine is still unwinding.
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
      http_->get(request), [](QNetworkReply* r) { r->deleteLater(); });
  // Stop reading as soon as the part is known to be too long: an announced
  // length or the bytes received so far, whichever tells first.
  QNetworkReply* r = reply.get();
  QObject::connect(r, &QNetworkReply::downloadProgress, r, [r](qint64 received, qint64 total) {
    if (r->property(kOversized).toBool()) return;
    // total is the announced length and is -1 when none was announced, so then only the received
    // count can trip this; the property keeps a second abort from being queued.
    if (received > kTablePartLimitBytes || total > kTablePartLimitBytes) {
      r->setProperty(kOversized, true);
      // Not from inside the reply's own signal: Qt would report the end twice.
      QMetaObject::invokeMethod(r, &QNetworkReply::abort, Qt::QueuedConnection);
    }
  });

  // This one limit covers connecting, redirects and the whole body.
  const bool finished = co_await qCoro(r).waitForFinished(limit_);
  if (!finished) {
    r->abort();
    // Qt does not always report the end of a reply aborted for being too
    // long: the wait then runs out, and the length is still the reason.
    if (r->property(kOversized).toBool()) fail(QStringLiteral("smart route file exceeds 2 MiB"));
    fail(QStringLiteral("smart route download timed out after %1 ms").arg(limit_.count()));
  }
  const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // A status other than 200 is reported before the length or network error, so e.g. an oversized
  // 404 reads as HTTP 404.
  if (status.isValid() && status.toInt() != 200)
    fail(QStringLiteral("smart route download HTTP %1").arg(status.toInt()));
  if (r->property(kOversized).toBool()) fail(QStringLiteral("smart route file exceeds 2 MiB"));
  // No status at all, as when no HTTP response arrived, gives the network's own error text.
  if (r->error() != QNetworkReply::NoError || !status.isValid()) fail(r->errorString());
  co_return r->readAll();
}

std::vector<std::string> verifiedTableLines(const QByteArray& body, const QString& sha256) {
  // The size test is repeated here because verifiedTableLines is public and can be given bodies
  // that did not come through fetch.
  if (body.size() > kTablePartLimitBytes) fail(QStringLiteral("smart route file exceeds 2 MiB"));
  // toHex gives lowercase hex, so the expected digest is trimmed and lowercased before comparing;
  // an uppercase digest from the server still matches.
  const QString expected = sha256.trimmed().toLower();
  if (!expected.isEmpty() && !digestMatches(body, expected))
    fail(QStringLiteral("smart route sha256 mismatch"));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoded text only proves the bytes are UTF-8; the lines are cut from the raw bytes.
  const QString decoded = utf8.decode(body);
  if (utf8.hasError()) fail(QStringLiteral("smart route file is not valid UTF-8"));
  std::vector<std::string> lines;
  for (const std::string_view line :
       text::splitLines(std::string_view(body.constData(), body.size())))
    lines.emplace_back(line);
  return lines;
}

}  // namespace tavrix::client
