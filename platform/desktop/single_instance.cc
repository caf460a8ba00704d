#include "platform/desktop/single_instance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace desktop {

namespace {

// One byte of the marker file, locked per open file description (never blocking).
bool setMarkerLock(int fd, short type) {
  struct flock lock;
  std::memset(&lock, 0, sizeof(lock));
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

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

QString SingleInstance::runtimeFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  return folder.isEmpty() ? QDir::tempPath() : folder;
}

QString SingleInstance::markerPathFor(const InstanceIdentity& identity) {
  return runtimeFolder() + '/' + markerKeyFor(identity) + ".lock";
}

QString SingleInstance::serverNameFor(const InstanceIdentity& identity) {
  return runtimeFolder() + '/' + identity.key + ".socket";
}

SingleInstance::SingleInstance(InstanceIdentity identity, QObject* parent)
    : QObject(parent), identity_(std::move(identity)) {
  handOverTimer_.setSingleShot(true);
  handOverTimer_.setInterval(kHandOverTimeoutMs);
  connect(&handOverTimer_, &QTimer::timeout, this, &SingleInstance::onHandOverTimeout);
  retryTimer_.setSingleShot(true);
  retryTimer_.setInterval(kRetryMs);
  connect(&retryTimer_, &QTimer::timeout, this, &SingleInstance::attach);
  connect(&outgoing_, &QLocalSocket::connected, this, &SingleInstance::onConnected);
  connect(&outgoing_, &QLocalSocket::disconnected, this, &SingleInstance::onOutgoingDisconnected);
  connect(&outgoing_, &QLocalSocket::errorOccurred, this, &SingleInstance::onOutgoingError);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::onNewConnection);
}

SingleInstance::~SingleInstance() { close(); }

bool SingleInstance::openMarker() {
  if (markerFd_ >= 0) return true;
  const QByteArray path = QFile::encodeName(markerPathFor(identity_));
  markerFd_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (markerFd_ < 0) {
    qWarning() << "SingleInstance: marker not opened:" << path << std::strerror(errno);
    return false;
  }
  return true;
}

// Holds the marker shared, as every live instance does.
bool SingleInstance::takeMarker() {
  if (markerHeld_) return true;
  if (!openMarker()) return false;
  markerHeld_ = setMarkerLock(markerFd_, F_RDLCK);
  return markerHeld_;
}

void SingleInstance::releaseMarker() {
  if (markerFd_ >= 0) ::close(markerFd_);  // closing the description drops its lock
  markerFd_ = -1;
  markerHeld_ = false;
}

void SingleInstance::start() {
  attachingFor_.start();
  attach();
}

void SingleInstance::attach() {
  if (closed_ || server_.isListening()) return;
  if (!openMarker()) {
    listen();
    return;
  }
  // An exclusive lock succeeds only when no live instance holds the marker; it is turned into a shared one
  // in one step, so a newer instance can hold it beside this one.
  if (setMarkerLock(markerFd_, F_WRLCK)) {
    markerHeld_ = setMarkerLock(markerFd_, F_RDLCK);
    foundRunning_ = false;
    listen();
    return;
  }
  if (errno == EAGAIN || errno == EACCES) {
    foundRunning_ = true;
    outgoing_.connectToServer(serverNameFor(identity_), QIODevice::ReadWrite);
    return;
  }
  qWarning() << "SingleInstance: marker not locked:" << std::strerror(errno);
  listen();
}

// The server listens under a name of this process's own first and the socket file is then moved to the shared
// name: the server keeps the first name as its own, so closing it never removes the shared file, which this
// instance removes itself only while the file is still the one it made.
SingleInstance::Listen SingleInstance::listen(bool replace) {
  if (closed_) return Listen::kFailed;
  if (server_.isListening()) return Listen::kListening;
  // A socket file left by an instance that is gone would make listen fail. The name lives beside the
  // marker, in this user's folder: another user's instances neither block nor reach it.
  static std::atomic<int> serial{0};
  const QString name = serverNameFor(identity_);
  // Beside the name, and no longer than it for the socket address's limit.
  const QString own = QStringLiteral("%1/.%2-%3.sock").arg(runtimeFolder()).arg(getpid()).arg(++serial);
  QLocalServer::removeServer(own);  // left by a process of this id that is gone
  if (!server_.listen(own)) {
    qWarning() << "SingleInstance: listen failed:" << server_.errorString();
    return Listen::kFailed;
  }
  const QByteArray ownPath = QFile::encodeName(own), path = QFile::encodeName(name);
  struct stat made;
  if (::stat(ownPath.constData(), &made) != 0) {
    qWarning() << "SingleInstance: socket file not found:" << ownPath << std::strerror(errno);
    server_.close();
    return Listen::kFailed;
  }
  // Replacing is one step, so that no start between a removal and a listen finds the name free.
  const bool moved = replace ? ::rename(ownPath.constData(), path.constData()) == 0
                             : ::link(ownPath.constData(), path.constData()) == 0;
  const int error = errno;
  if (!moved) {
    server_.close();
    if (error == EEXIST) return Listen::kNameInUse;
    qWarning() << "SingleInstance: socket file not placed:" << path << std::strerror(error);
    return Listen::kFailed;
  }
  if (!replace) ::unlink(ownPath.constData());
  socketDevice_ = made.st_dev;
  socketInode_ = made.st_ino;
  retryTimer_.stop();
  handOverTimer_.stop();
  emit serverStarted();
  return Listen::kListening;
}

// Only while the shared name is still this instance's file: after a take-over it is a newer instance's.
void SingleInstance::removeOwnSocketFile() {
  if (!server_.isListening()) return;
  const QByteArray path = QFile::encodeName(serverNameFor(identity_));
  struct stat current;
  if (::stat(path.constData(), &current) == 0 && current.st_dev == socketDevice_ &&
      current.st_ino == socketInode_)
    ::unlink(path.constData());
}

// The running instance has gone and has given its name up. Another newer instance that reached it too may
// have taken the name first: then that one is the running instance now, and this one hands over to it.
void SingleInstance::takeNameAfterHandOver() {
  if (!handOverSent_ || closed_ || server_.isListening()) return;
  handOverSent_ = false;
  handOverTimer_.stop();
  if (listen(false) != Listen::kNameInUse) return;
  qWarning() << "SingleInstance: the name was taken during the hand-over, handing over again";
  attachingFor_.start();
  // Not from within the socket's own signal.
  QMetaObject::invokeMethod(this, &SingleInstance::attach, Qt::QueuedConnection);
}

void SingleInstance::onConnected() {
  // Hold the marker too, so that it outlives the running instance and a later start finds this one.
  if (!takeMarker()) qWarning() << "SingleInstance: marker not held:" << std::strerror(errno);
  handOverSent_ = true;
  outgoing_.write(identity_.message);
  outgoing_.flush();
  handOverTimer_.start();
}

void SingleInstance::onOutgoingDisconnected() {
  // The running instance has gone (it closes its server before its connections end): take the name over.
  takeNameAfterHandOver();
}

void SingleInstance::onOutgoingError(QLocalSocket::LocalSocketError error) {
  if (handOverSent_) {
    if (error == QLocalSocket::PeerClosedError) takeNameAfterHandOver();
    return;
  }
  if (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError) {
    // A live instance holds the marker but serves no connection: most often a newer one that has sent its
    // hand-over and is about to listen. Try again; after the time-out it counts as one that never will.
    if (attachingFor_.elapsed() < handOverTimer_.interval()) {
      retryTimer_.start();
      return;
    }
    takeOverStaleMarker();
    return;
  }
  qWarning() << "SingleInstance: running instance not reached:" << outgoing_.errorString();
  emit quitRequested();
}

// The marker is held by a live process that serves no connection: this instance runs beside it.
void SingleInstance::takeOverStaleMarker() {
  qWarning() << "SingleInstance: marker held without a server, taking over";
  if (!takeMarker()) qWarning() << "SingleInstance: marker not taken over:" << std::strerror(errno);
  foundRunning_ = false;
  listen();
}

void SingleInstance::onHandOverTimeout() {
  if (closed_ || server_.isListening()) return;
  qWarning() << "SingleInstance: the running instance did not quit after the hand-over, taking over";
  QObject::disconnect(&outgoing_, nullptr, this, nullptr);
  outgoing_.abort();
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
  // The name goes first: a newer instance takes it over as soon as its connection ends.
  removeOwnSocketFile();
  server_.close();
  // Sockets still connected would report their end to this object while it is being destroyed.
  for (QLocalSocket* socket : incoming_.keys()) {
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->abort();
  }
  incoming_.clear();
  QObject::disconnect(&outgoing_, nullptr, this, nullptr);
  QObject::disconnect(&server_, nullptr, this, nullptr);
  handOverTimer_.stop();
  retryTimer_.stop();
  releaseMarker();
  outgoing_.abort();
}

}  // namespace desktop
