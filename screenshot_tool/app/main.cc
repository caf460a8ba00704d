// OrlixShot: commands as JSON lines on standard input, framed replies on standard output.
#include <QApplication>
#include <QDebug>
#include <QStringList>

#include "capture_tool/common/response_queue.h"
#include "platform/desktop/qt_translation.h"
#include "platform/desktop/session_events.h"
#include "platform/desktop/single_instance.h"
#include "screenshot_tool/app/shot_channel.h"
#include "screenshot_tool/app/shot_main_window.h"
#include "screenshot_tool/common/shot_logging.h"
#include "screenshot_tool/widgets/widget_kit.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  desktop::SingleInstance instance(desktop::toolInstanceIdentity());
  // Queued, so a request that arrives before exec() is handled once the event loop runs; a direct
  // quit() at that point would have no effect.
  QObject::connect(&instance, &desktop::SingleInstance::quitRequested, &app, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  QObject::connect(&app, &QCoreApplication::aboutToQuit, &instance, &desktop::SingleInstance::close);
  instance.start();

  shot::applyStyleSheet(&app);
  shot::initLogging();
  desktop::installQtTranslation(QLocale::system());
  qDebug() << "param = " << QCoreApplication::arguments();

  desktop::SessionWatcher watcher;
  // Connected before watchBuses, so no event raised from there on misses the receiver.
  QObject::connect(&watcher, &desktop::SessionWatcher::sessionEvent, shot::SignalSender::instance(),
                   &shot::SignalSender::eventOS);
  watcher.watchBuses();

  // Queued before the listener starts, so it comes ahead of the replies to commands.
  ResponseQueue::instance()->push("cap:initSuccess", "");
  shot::MainWindow window;
  shot::startListener();
  // The process must outlive its windows to serve further commands; closing the last one would
  // otherwise end exec().
  app.setQuitOnLastWindowClosed(false);
  return app.exec();
}
