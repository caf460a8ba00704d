// One running instance per user session: a presence marker and a local server named by a fixed key, both in the
// user's runtime folder.
// A newer instance connects to the running one, sends the hand-over message and takes the server name over once
// the running one has gone; the running one quits on that message and gives the name up before its
// connections end, removing the name's socket file only while it is still its own. A start that finds the
// marker held but no server (another instance between its predecessor's end and its own listen) tries again
// until the hand-over time-out.
// The marker is a file named by the marker key in the user's runtime folder, held with an open-file-description
// lock: every live instance holds it shared, and a start that can lock it exclusively finds nobody running. The
// kernel drops the lock of an instance that dies, so nothing stale is left behind and no key can collide.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QObject>
#include <QTimer>
#include <QString>

namespace desktop {

struct InstanceIdentity {
  QString key;           // names the local server (in the runtime folder)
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
  // The marker file: the marker key with ".lock" in the runtime folder (the temporary folder without one).
  static QString markerPathFor(const InstanceIdentity& identity);
  // The local server's full name: the key with ".socket" in the same folder as the marker.
  static QString serverNameFor(const InstanceIdentity& identity);

  // How long a newer instance waits for the running one to go after the hand-over, or for a server while
  // the marker is held; then it takes the server name over anyway (a running instance that accepts but never
  // quits, or one that never listens, must not block the start).
  static constexpr int kHandOverTimeoutMs = 5000;
  // Pause between two attempts to reach the server while the marker is held.
  static constexpr int kRetryMs = 50;
  // Test seam: tests shorten the wait for a running instance that never quits or never listens.
  void setHandOverTimeoutMs(int ms) { handOverTimer_.setInterval(ms); }

  // The check: creates the marker and listens, or, when the marker exists, connects to the running instance.
  // Everything after this completes through the event loop.
  void start();
  // Releases the marker and closes the server and the connection (the application's aboutToQuit).
  void close();

  // Test seams: the check's outcome, read by the start-up tests.
  bool listening() const { return server_.isListening(); }
  bool holdsMarker() const { return markerHeld_; }                 // Test seam, as above
  bool foundRunningInstance() const { return foundRunning_; }      // Test seam, as above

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
  void onHandOverTimeout();
  void attach();

 private:
  enum class Listen { kListening, kNameInUse, kFailed };
  // Listens under the name; `replace` replaces a socket file left there (by an instance that is gone),
  // otherwise a file there is kNameInUse.
  Listen listen(bool replace = true);
  void removeOwnSocketFile();
  void takeNameAfterHandOver();
  bool openMarker();
  bool takeMarker();
  void releaseMarker();
  void takeOverStaleMarker();
  // The user's runtime folder (XDG_RUNTIME_DIR), the temporary folder without one.
  static QString runtimeFolder();

  const InstanceIdentity identity_;
  int markerFd_ = -1;
  // The socket file this instance placed under the name.
  dev_t socketDevice_ = 0;
  ino_t socketInode_ = 0;
  bool markerHeld_ = false;
  QTimer handOverTimer_;
  QTimer retryTimer_;
  QElapsedTimer attachingFor_;
  QLocalServer server_;
  QLocalSocket outgoing_;
  QHash<QLocalSocket*, QByteArray> incoming_;
  bool foundRunning_ = false;
  bool handOverSent_ = false;
  bool closed_ = false;
};

}  // namespace desktop
