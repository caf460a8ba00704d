// Session lock/unlock/logon/logoff notifications as tool events 0 to 3.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace desktop {

// Session-change codes of the notification source, as the tools know them.
enum SessionChange { kSessionLogon = 5, kSessionLogoff = 6, kSessionLock = 7, kSessionUnlock = 8 };

// The login manager's object path of a session id (XDG_SESSION_ID).
QString loginSessionPath(const QByteArray& sessionId);

// 7 lock -> 0, 8 unlock -> 1, 5 logon -> 2, 6 logoff -> 3; -1 for every other code.
int sessionEventFromChange(int change);

// Watches the session's lock state: the desktop screen saver's ActiveChanged signal on the session bus and
// login1's Lock/Unlock of this session on the system bus, where those buses exist. `inject` feeds a change code
// directly (tests, other sources). Emits `sessionEvent` with the mapped number for the codes the mapping knows.
class SessionWatcher : public QObject {
  Q_OBJECT
 public:
  explicit SessionWatcher(QObject* parent = nullptr);
  // Connects to the buses; false when neither could be watched.
  bool watchBuses();
  void inject(int change);

 signals:
  void sessionEvent(int event);

 private slots:
  void onScreenSaverActive(bool active);
  void onLoginLock();
  void onLoginUnlock();
};

}  // namespace desktop
