// Downloads one part of a smart-routing table over plain HTTP (no API
// headers) and checks it before anything is kept: status 200, at most 2 MiB,
// the server's SHA-256 and well-formed UTF-8, all within one time limit.
#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

class QNetworkAccessManager;

namespace tavrix::client {

inline constexpr qint64 kTablePartLimitBytes = 2 * 1024 * 1024;

class TableDownloader {
 public:
  explicit TableDownloader(std::chrono::milliseconds limit = std::chrono::seconds(8));
  ~TableDownloader();
  TableDownloader(const TableDownloader&) = delete;
  TableDownloader& operator=(const TableDownloader&) = delete;

  // The lines of the part at `url` ("" gives none); `sha256` empty means no
  // digest test. Throws std::runtime_error with the failure text.
  QCoro::Task<std::vector<std::string>> part(QString url, QString sha256);

 private:
  QCoro::Task<QByteArray> fetch(QString url);

  std::chrono::milliseconds limit_;
  std::unique_ptr<QNetworkAccessManager> http_;
};

// The checks after the transfer: size, digest (over the whole body, or over
// the bytes after a first line that opens with "#"), UTF-8; then the lines.
std::vector<std::string> verifiedTableLines(const QByteArray& body, const QString& sha256);

}  // namespace tavrix::client
