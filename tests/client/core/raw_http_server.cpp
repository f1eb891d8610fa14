/*
 * Serves scripted raw HTTP answers to tests on a loopback port. The constructor listens on a free
 * port and passes each accepted socket to serve, which gathers incoming bytes per connection,
 * splits them into requests at the blank line plus Content-Length, appends each head to heads and
 * writes what the handler returns. The Answer flags then decide whether the connection keeps
 * reading, stays silent, closes, or streams a chunked body without end that is refilled as writes
 * drain. Everything runs on the owning thread's event loop, so heads and endlessBytes change only
 * while that loop runs.
 */
#include "raw_http_server.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <stdexcept>

namespace testkit {

// Port 0 lets the system pick any free port, which port() reports; throwing stops a test from
// running against a server that cannot accept.
RawHttpServer::RawHttpServer(Handler handler)
    : handler_(std::move(handler)), server_(new QTcpServer(this)) {
  if (!server_->listen(QHostAddress::LocalHost, 0))
    throw std::runtime_error("raw server cannot listen");
  // One newConnection signal can cover several sockets, so all pending ones are drained.
  connect(server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* socket = server_->nextPendingConnection()) serve(socket);
  });
}

RawHttpServer::~RawHttpServer() = default;

int RawHttpServer::port() const { return server_->serverPort(); }

QString RawHttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

QByteArray RawHttpServer::response(int status, const QByteArray& body,
                                   const QByteArray& extraHeaders) {
  // " X" serves as the reason phrase. extraHeaders goes right before the blank line, so each of
  // its lines must end in \r\n itself. Example: response(200, "{}") ends in "Content-Length:
  // 2\r\n\r\n{}".
  return "HTTP/1.1 " + QByteArray::number(status) +
         " X\r\nContent-Type: application/json\r\nContent-Length: " +
         QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

void RawHttpServer::serve(QTcpSocket* socket) {
  // Shared by pointer so the buffer outlives each readyRead call and holds a partial request until
  // the rest arrives.
  auto buffer = std::make_shared<QByteArray>();
  // The socket deletes itself once the client leaves.
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
    *buffer += socket->readAll();
    // Loops because one read may carry several pipelined requests.
    for (;;) {
      const qsizetype end = buffer->indexOf("\r\n\r\n");
      if (end < 0) return;
      const QByteArray head = buffer->left(end);
      qsizetype length = 0;
      // Header names are matched case-insensitively; mid(15) skips the 15 characters of
      // "content-length:". A head without that header counts as having no body.
      for (const QByteArray& line : head.split('\n')) {
        if (line.toLower().startsWith("content-length:"))
          length = line.mid(15).trimmed().toLongLong();
      }
      // Waits for the whole body. Example: a head ending at offset 100 with Content-Length 10
      // needs 100 + 4 + 10 = 114 buffered bytes.
      if (buffer->size() < end + 4 + length) return;
      // The request is cut from the buffer before the handler runs, so leftover bytes stay for the
      // next round.
      buffer->remove(0, end + 4 + length);
      heads.append(head);
      const Answer answer = handler_(head);
      // A silent request is recorded but never answered; returning leaves any further buffered
      // requests until more bytes arrive.
      if (answer.silent) return;
      socket->write(answer.bytes);
      if (answer.endless) {
        const QByteArray chunk =
            QByteArray::number(64 * 1024, 16) + "\r\n" + QByteArray(64 * 1024, ' ') + "\r\n";
        // Tops up the socket's write queue to 1 MiB, adding 64 KiB to endlessBytes per chunk, and
        // stops once the client disconnects.
        auto more = [this, socket, chunk] {
          while (socket->state() == QAbstractSocket::ConnectedState &&
                 socket->bytesToWrite() < 1024 * 1024) {
            socket->write(chunk);
            endlessBytes += 64 * 1024;
          }
        };
        // Each bytesWritten refills the queue, so streaming goes on as fast as the client reads;
        // the socket as context ties the connection to the socket's lifetime.
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
        return;
      }
      if (answer.close) {
        // disconnectFromHost waits for pending writes before closing.
        socket->disconnectFromHost();
        return;
      }
    }
  });
}

}  // namespace testkit
