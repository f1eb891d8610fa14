// The one error type of the vendor API: a code (HTTP status, envelope code or
// a negative local code) and the message shown to the user unchanged.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <stdexcept>

namespace tavrix::client {

class ApiException : public std::exception {
 public:
  ApiException(qint64 code, QString message)
      : code_(code), message_(std::move(message)), utf8_(message_.toUtf8()) {}

  // 64 bits wide: an envelope code is never narrowed into another one.
  qint64 code() const noexcept { return code_; }
  const QString& message() const noexcept { return message_; }
  // The text form is the message alone.
  const char* what() const noexcept override { return utf8_.constData(); }

 private:
  qint64 code_;
  QString message_;
  QByteArray utf8_;
};

// A failure of the HTTP transport (refused, host not found, TLS): its text is
// Qt's description of the error.
class NetworkError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A payload of the wrong JSON kind for a record that needs an object.
class PayloadTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace tavrix::client
