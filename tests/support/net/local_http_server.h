// A tiny HTTP/1.0 server on loopback for Qt tests, run by the test's event loop: one canned reply
// per path (404 for the others), replaceable between requests, a count of requests per path, and
// paths whose requests wait until the test releases them.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <map>
#include <string>
#include <vector>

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
          if (held_.count(path)) {  // answered on release()
            held_[path].push_back(socket);
            return;
          }
          answer(socket, path);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this] { ++closed_; });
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
  // Requests for `path` wait for release(path), which answers them.
  void hold(const QByteArray& path) { held_[path]; }
  void release(const QByteArray& path) {
    auto it = held_.find(path);
    if (it == held_.end()) return;
    std::vector<QPointer<QTcpSocket>> sockets = std::move(it->second);
    held_.erase(it);
    for (auto& socket : sockets)
      if (socket) answer(socket, path);
  }
  // Connections the clients or the server have closed so far.
  int closed() const { return closed_; }

 private:
  void answer(QTcpSocket* socket, const QByteArray& path) {
    socket->write(replies_.count(path) ? replies_[path] : reply(404, "text/plain", "missing"));
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  std::map<QTcpSocket*, QByteArray> buffer_;
  std::map<QByteArray, QByteArray> replies_;
  std::map<QByteArray, int> requests_;
  std::map<QByteArray, std::vector<QPointer<QTcpSocket>>> held_;
  int closed_ = 0;
};

}  // namespace testing_support
