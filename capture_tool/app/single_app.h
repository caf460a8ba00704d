// The capture tool's application object with the single-instance hand-over, the font loader thread and the
// session event filter.
#pragma once

#include <QApplication>
#include <QThread>

#include "platform/desktop/session_events.h"
#include "platform/desktop/single_instance.h"

class SingleApp : public QApplication {
  Q_OBJECT
 public:
  SingleApp(int& argc, char** argv);

 public slots:
  void closeApplication();

 private:
  desktop::SingleInstance instance_;
};

namespace NS_ScrollCaptureApp {

// Draws one space in the tool's font once, so the font is loaded before the first window needs it.
class TrickLoaderThread : public QThread {
  Q_OBJECT
 signals:
  void doneLoading();

 protected:
  void run() override;
};

}  // namespace NS_ScrollCaptureApp

// Turns the session's lock/unlock/logon/logoff into SignalSender::eventOS (0 to 3).
class MyNativeEventFilter : public QObject {
  Q_OBJECT
 public:
  static MyNativeEventFilter* instance();
  // Starts watching the session for the main window; false for a null window or when no source could be watched.
  bool registerSessionNotification(QWidget* window);
  // Read by tests: session events are injected into the watcher (SessionEventsAreReportedOnceEach).
  desktop::SessionWatcher& watcher() { return watcher_; }

 private:
  MyNativeEventFilter();
  desktop::SessionWatcher watcher_;
  bool watching_ = false;
};

// Writes "param = " and the arguments to the debug output.
void logCommandLine();
