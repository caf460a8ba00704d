#include "platform/desktop/single_instance.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QUrl>

namespace desktop {

const char kToolInstanceKey[] = "Lm04pQ7rXa9Kv2Wd5Hj8bT==";
const char kToolMarkerSuffix[] = "_shareMemScreenshot";

QByteArray toolHandOverMessage() {
  return QUrl::toPercentEncoding(QStringLiteral("PARAM:") + QStringLiteral("Test")) + ';';
}

InstanceIdentity toolInstanceIdentity() {
  return InstanceIdentity{QString::fromLatin1(kToolInstanceKey), QString::fromLatin1(kToolMarkerSuffix),
                          toolHandOverMessage()};
}

QString SingleInstance::markerKeyFor(const InstanceIdentity& identity) {
  const QByteArray bytes = identity.key.toUtf8() + identity.markerSuffix.toUtf8();
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

SingleInstance::SingleInstance(InstanceIdentity identity, QObject* parent)
    : QObject(parent), identity_(std::move(identity)) {
  marker_.setKey(markerKeyFor(identity_));
  connect(&outgoing_, &QLocalSocket::connected, this, &SingleInstance::onConnected);
  connect(&outgoing_, &QLocalSocket::disconnected, this, &SingleInstance::onOutgoingDisconnected);
  connect(&outgoing_, &QLocalSocket::errorOccurred, this, &SingleInstance::onOutgoingError);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::~SingleInstance() { close(); }

bool SingleInstance::takeMarker() {
  if (marker_.isAttached()) return true;
  if (marker_.create(8, QSharedMemory::ReadWrite)) return true;
  return marker_.attach(QSharedMemory::ReadWrite);
}

void SingleInstance::start() {
  if (marker_.create(8, QSharedMemory::ReadWrite)) {
    listen();
    return;
  }
  if (marker_.error() == QSharedMemory::AlreadyExists) {
    foundRunning_ = true;
    outgoing_.connectToServer(identity_.key, QIODevice::ReadWrite);
    return;
  }
  qWarning() << "SingleInstance: marker not created:" << marker_.errorString();
  listen();
}

void SingleInstance::listen() {
  if (closed_ || server_.isListening()) return;
  // A socket file left by an instance that is gone would make listen fail.
  QLocalServer::removeServer(identity_.key);
  if (!server_.listen(identity_.key)) {
    qWarning() << "SingleInstance: listen failed:" << server_.errorString();
    return;
  }
  emit serverStarted();
}

void SingleInstance::onConnected() {
  // Hold the marker too, so that it outlives the running instance and a later start finds this one.
  if (!takeMarker()) qWarning() << "SingleInstance: marker not held:" << marker_.errorString();
  handOverSent_ = true;
  outgoing_.write(identity_.message);
  outgoing_.flush();
}

void SingleInstance::onOutgoingDisconnected() {
  // The running instance has gone (it closes its server before its connections end): take the name over.
  if (handOverSent_) listen();
}

void SingleInstance::onOutgoingError(QLocalSocket::LocalSocketError error) {
  if (handOverSent_) {
    if (error == QLocalSocket::PeerClosedError) listen();
    return;
  }
  if (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError) {
    // A marker without a server: left by an instance that crashed.
    takeOverStaleMarker();
    return;
  }
  qWarning() << "SingleInstance: running instance not reached:" << outgoing_.errorString();
  emit quitRequested();
}

void SingleInstance::takeOverStaleMarker() {
  qWarning() << "SingleInstance: taking over a stale marker";
  // Attaching and detaching the last reference removes the segment; then it is created anew.
  if (marker_.attach()) marker_.detach();
  if (!takeMarker()) qWarning() << "SingleInstance: marker not taken over:" << marker_.errorString();
  foundRunning_ = false;
  listen();
}

void SingleInstance::onNewConnection() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    incoming_.insert(socket, QByteArray());
    connect(socket, &QLocalSocket::readyRead, this, &SingleInstance::onIncomingReadyRead);
    connect(socket, &QLocalSocket::disconnected, this, &SingleInstance::onIncomingDisconnected);
  }
}

void SingleInstance::onIncomingReadyRead() {
  QLocalSocket* socket = qobject_cast<QLocalSocket*>(sender());
  if (!socket || !incoming_.contains(socket)) return;
  QByteArray& buffer = incoming_[socket];
  buffer += socket->read(identity_.message.size() + 1 - buffer.size());
  if (buffer == identity_.message) {
    qDebug() << "SingleInstance: hand-over received";
    emit quitRequested();
    return;
  }
  if (!identity_.message.startsWith(buffer)) {
    qWarning() << "SingleInstance: unexpected bytes on the local socket, connection dropped";
    incoming_.remove(socket);
    socket->abort();
    socket->deleteLater();
  }
}

void SingleInstance::onIncomingDisconnected() {
  QLocalSocket* socket = qobject_cast<QLocalSocket*>(sender());
  if (socket && incoming_.remove(socket)) socket->deleteLater();
}

void SingleInstance::close() {
  if (closed_) return;
  closed_ = true;
  // Sockets still connected would report their end to this object while it is being destroyed.
  for (QLocalSocket* socket : incoming_.keys()) {
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->abort();
  }
  incoming_.clear();
  QObject::disconnect(&outgoing_, nullptr, this, nullptr);
  QObject::disconnect(&server_, nullptr, this, nullptr);
  if (marker_.isAttached()) marker_.detach();
  server_.close();
  outgoing_.abort();
}

}  // namespace desktop
