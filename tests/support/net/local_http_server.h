// A tiny HTTP/1.0 server on loopback for Qt tests, run by the test's event loop: one canned reply
// per path (404 for the others), replaceable between requests, and a count of requests per path.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>

#include <map>
#include <string>

namespace testing_support {

class LocalHttpServer : public QObject {
 public:
  LocalHttpServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this]() {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket]() {
          buffer_[socket] += socket->readAll();
          const QByteArray request = buffer_[socket];
          if (!request.contains("\r\n\r\n")) return;
          buffer_[socket] = request.mid(request.indexOf("\r\n\r\n") + 4);
          const QByteArray path = request.split(' ').value(1);
          ++requests_[path];
          socket->write(replies_.count(path) ? replies_[path] : reply(404, "text/plain", "missing"));
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  // `extraHeaders`: whole header lines, each ended by "\r\n".
  static QByteArray reply(int status, const QByteArray& type, const QByteArray& body,
                          const QByteArray& extraHeaders = {}) {
    return "HTTP/1.0 " + QByteArray::number(status) + " X\r\nContent-Type: " + type +
           "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" +
           extraHeaders + "\r\n" + body;
  }
  void serve(const QByteArray& path, const QByteArray& raw) { replies_[path] = raw; }
  QString url(const char* path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(QLatin1String(path));
  }
  std::string urlText(const char* path) const { return url(path).toStdString(); }
  int requests(const QByteArray& path) { return requests_[path]; }
  bool ok() const { return server_.isListening(); }

 private:
  QTcpServer server_;
  std::map<QTcpSocket*, QByteArray> buffer_;
  std::map<QByteArray, QByteArray> replies_;
  std::map<QByteArray, int> requests_;
};

}  // namespace testing_support
