// One running instance per user session: a presence marker (shared memory) and a local server under a fixed key.
// A newer instance connects to the running one, sends the hand-over message and takes the server name over once
// the running one has gone; the running one quits on that message.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QSharedMemory>
#include <QString>

namespace desktop {

struct InstanceIdentity {
  QString key;           // names the local server
  QString markerSuffix;  // appended to the key before hashing into the marker's name
  QByteArray message;    // the hand-over message, exactly these bytes
};

// The identity both screen tools use, so that the newest of either makes a running one quit.
extern const char kToolInstanceKey[];
extern const char kToolMarkerSuffix[];
// "PARAM:" followed by "Test", percent-encoded, then ';'.
QByteArray toolHandOverMessage();
InstanceIdentity toolInstanceIdentity();

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  explicit SingleInstance(InstanceIdentity identity, QObject* parent = nullptr);
  ~SingleInstance() override;

  // Lower-case hexadecimal SHA-1 of the UTF-8 key followed by the UTF-8 suffix.
  static QString markerKeyFor(const InstanceIdentity& identity);

  // The check: creates the marker and listens, or, when the marker exists, connects to the running instance.
  // Everything after this completes through the event loop.
  void start();
  // Releases the marker and closes the server and the connection (the application's aboutToQuit).
  void close();

  bool listening() const { return server_.isListening(); }
  bool holdsMarker() const { return marker_.isAttached(); }
  bool foundRunningInstance() const { return foundRunning_; }

 signals:
  // A newer instance has announced itself, or the running instance could not be reached for another reason
  // than being gone.
  void quitRequested();
  // The local server listens (first instance, takeover of a stale marker, or after the hand-over).
  void serverStarted();

 private slots:
  void onConnected();
  void onOutgoingDisconnected();
  void onOutgoingError(QLocalSocket::LocalSocketError error);
  void onNewConnection();
  void onIncomingReadyRead();
  void onIncomingDisconnected();

 private:
  void listen();
  bool takeMarker();
  void takeOverStaleMarker();

  const InstanceIdentity identity_;
  QSharedMemory marker_;
  QLocalServer server_;
  QLocalSocket outgoing_;
  QHash<QLocalSocket*, QByteArray> incoming_;
  bool foundRunning_ = false;
  bool handOverSent_ = false;
  bool closed_ = false;
};

}  // namespace desktop
