#include "platform/desktop/session_events.h"

#include <QDBusConnection>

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

SessionWatcher::SessionWatcher(QObject* parent) : QObject(parent) {}

bool SessionWatcher::watchBuses() {
  bool any = false;
  QDBusConnection session = QDBusConnection::sessionBus();
  if (session.isConnected()) {
    any |= session.connect(QString(), "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                           "ActiveChanged", this, SLOT(onScreenSaverActive(bool)));
  }
  QDBusConnection system = QDBusConnection::systemBus();
  if (system.isConnected()) {
    any |= system.connect("org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
                          "org.freedesktop.login1.Session", "Lock", this, SLOT(onLoginLock()));
    any |= system.connect("org.freedesktop.login1", "/org/freedesktop/login1/session/auto",
                          "org.freedesktop.login1.Session", "Unlock", this, SLOT(onLoginUnlock()));
  }
  return any;
}

void SessionWatcher::inject(int change) {
  const int event = sessionEventFromChange(change);
  if (event >= 0) emit sessionEvent(event);
}

void SessionWatcher::onScreenSaverActive(bool active) { inject(active ? kSessionLock : kSessionUnlock); }
void SessionWatcher::onLoginLock() { inject(kSessionLock); }
void SessionWatcher::onLoginUnlock() { inject(kSessionUnlock); }

}  // namespace desktop
