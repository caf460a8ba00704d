/*
 * Creates the application object before everything else, starts the loader thread, writes
 * SUCCESS_INIT and builds the window before calling requestLine, then runs the event loop;
 * afterwards the window is destroyed first, the loader is waited for, and the application object
 * goes last.
 */
#include "capture_tool/app/legacy_main.h"

#include <memory>

#include "capture_tool/app/main_window.h"
#include "capture_tool/app/single_app.h"
#include "capture_tool/common/object_listen_manager.h"
#include "capture_tool/common/response_queue.h"

int LegacyMain::run(int argc, char** argv) {
  auto app = std::make_unique<SingleApp>(argc, argv);
  auto loader = std::make_unique<NS_ScrollCaptureApp::TrickLoaderThread>();
  connect(loader.get(), &NS_ScrollCaptureApp::TrickLoaderThread::doneLoading, this, [] {});
  loader->start(QThread::HighPriority);
  MyNativeEventFilter::instance();
  logCommandLine();
  writeStdoutLine("SUCCESS_INIT");
  auto window = std::make_unique<MainWindow>();
  ObjectListenManager::instance()->requestLine();
  app->setQuitOnLastWindowClosed(false);
  const int result = app->exec();
  window.reset();
  loader->wait();
  loader.reset();
  app.reset();
  return result;
}
