// A bare HTTP/1.1 server on 127.0.0.1 for answers the simulator cannot give:
// redirects, bodies cut short or without end, requests never answered. It
// runs on the test's own Qt event loop.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QTcpServer;
class QTcpSocket;

namespace testkit {

class RawHttpServer : public QObject {
 public:
  struct Answer {
    QByteArray bytes;      // written as is
    bool close = false;    // close the connection once written
    bool endless = false;  // afterwards, chunks of a chunked body until the client leaves
    bool silent = false;   // never answer
  };
  // Gets the request head (request line and headers) of each request.
  using Handler = std::function<Answer(const QByteArray& head)>;

  explicit RawHttpServer(Handler handler);
  ~RawHttpServer() override;

  int port() const;
  QString baseUrl() const;
  // Request heads received, oldest first.
  QList<QByteArray> heads;
  // Body bytes written by endless answers.
  qint64 endlessBytes = 0;

  // A complete answer with a Content-Length.
  static QByteArray response(int status, const QByteArray& body,
                             const QByteArray& extraHeaders = {});

 private:
  void serve(QTcpSocket* socket);
  Handler handler_;
  QTcpServer* server_;
};

}  // namespace testkit
