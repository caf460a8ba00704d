#include "capture_tool/app/single_app.h"

#include <QDebug>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include "capture_tool/common/logger.h"
#include "capture_tool/common/signal_sender.h"

SingleApp::SingleApp(int& argc, char** argv)
    : QApplication(argc, argv), instance_(desktop::toolInstanceIdentity()) {
  connect(&instance_, &desktop::SingleInstance::quitRequested, this, &QCoreApplication::quit,
          Qt::QueuedConnection);
  connect(this, &QCoreApplication::aboutToQuit, this, &SingleApp::closeApplication);
  instance_.start();
}

void SingleApp::closeApplication() { instance_.close(); }

namespace NS_ScrollCaptureApp {

void TrickLoaderThread::run() {
  Logger::instance()->debug(logLine("NS_ScrollCaptureApp::TrickLoaderThread", "run", "Start"));
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  QFont font = painter.font();
  font.setFamily("Segoe UI");
  painter.setFont(font);
  painter.drawText(QPoint(0, 0), " ");
  painter.end();
  emit doneLoading();
  Logger::instance()->debug(logLine("NS_ScrollCaptureApp::TrickLoaderThread", "run", "End"));
}

}  // namespace NS_ScrollCaptureApp

MyNativeEventFilter* MyNativeEventFilter::instance() {
  static MyNativeEventFilter* filter = new MyNativeEventFilter();
  return filter;
}

MyNativeEventFilter::MyNativeEventFilter() {
  connect(&watcher_, &desktop::SessionWatcher::sessionEvent, SignalSender::instance(), &SignalSender::eventOS);
}

bool MyNativeEventFilter::registerSessionNotification(QWidget* window) {
  if (!window) return false;
  if (!watching_) watching_ = watcher_.watchBuses();
  return watching_;
}

void logCommandLine() { qDebug() << "param = " << QCoreApplication::arguments(); }
