/*
 * Turns lock signals from two D-Bus sources into numbered tool events. The slots translate each
 * signal into a change code and pass it to inject, the one place that maps and emits. Each source
 * emits by itself, so a lock reported on both buses arrives as event 0 twice.
 */
#include "platform/desktop/session_events.h"

#include <QDBusConnection>
#include <QString>

#include <cstdlib>

namespace desktop {

int sessionEventFromChange(int change) {
  switch (change) {
    case kSessionLock: return 0;
    case kSessionUnlock: return 1;
    case kSessionLogon: return 2;
    case kSessionLogoff: return 3;
    default: return -1;
  }
}

QString loginSessionPath(const QByteArray& sessionId) {
  // Object paths of login1 sessions escape every byte that is not a letter or digit (and a leading digit) as
  // "_" followed by two lower-case hexadecimal digits.
  QString path = QStringLiteral("/org/freedesktop/login1/session/");
  // An empty id is escaped as a lone underscore.
  if (sessionId.isEmpty()) return path + "_";
  for (int i = 0; i < sessionId.size(); ++i) {
    const char c = sessionId[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool digit = c >= '0' && c <= '9';
    if (letter || (digit && i > 0)) {
      path += QChar(c);
    } else {
      // Id "12" becomes "_312": the leading 1 is byte 0x31, while the 2 may stay. The uchar cast
      // keeps bytes above 0x7f from turning negative.
      path += QStringLiteral("_%1").arg(uchar(c), 2, 16, QChar('0'));
    }
  }
  return path;
}

SessionWatcher::SessionWatcher(QObject* parent) : QObject(parent) {}

bool SessionWatcher::watchBuses() {
  bool any = false;
  QDBusConnection session = QDBusConnection::sessionBus();
  if (session.isConnected()) {
    // The empty service name accepts the signal from any sender on that path.
    any |= session.connect(QString(), "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                           "ActiveChanged", this, SLOT(onScreenSaverActive(bool)));
  }
  const QByteArray sessionId = qgetenv("XDG_SESSION_ID");
  QDBusConnection system = QDBusConnection::systemBus();
  // Without a session id there is no object path to watch, so login1 is skipped and the screen
  // saver alone decides the result.
  if (!sessionId.isEmpty() && system.isConnected()) {
    const QString path = loginSessionPath(sessionId);
    any |= system.connect("org.freedesktop.login1", path, "org.freedesktop.login1.Session", "Lock", this,
                          SLOT(onLoginLock()));
    any |= system.connect("org.freedesktop.login1", path, "org.freedesktop.login1.Session", "Unlock", this,
                          SLOT(onLoginUnlock()));
  }
  return any;
}

void SessionWatcher::inject(int change) {
  const int event = sessionEventFromChange(change);
  // Event 0 is a valid lock event, so only negative results are dropped.
  if (event >= 0) emit sessionEvent(event);
}

void SessionWatcher::onScreenSaverActive(bool active) { inject(active ? kSessionLock : kSessionUnlock); }
void SessionWatcher::onLoginLock() { inject(kSessionLock); }
void SessionWatcher::onLoginUnlock() { inject(kSessionUnlock); }

}  // namespace desktop
