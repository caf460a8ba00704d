// Hands work from any thread to the application's (GUI) thread.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include <QObject>

namespace kestro_native {

using SimpleFunc = std::function<void()>;

class UIExecutor : public QObject {
  Q_OBJECT

 public:
  // Created on first use on the calling thread; main calls it on the GUI thread before any other
  // thread exists.
  static UIExecutor* instance();
  // Runs `func` at once when called on the executor's thread, else queues a copy for it.
  static void runOnUiThread(const SimpleFunc& func);
  // Queues a copy of `func` for the executor's thread, also when called there (it runs on a later
  // turn of the event loop).
  static void postToUiThread(const SimpleFunc& func);

 private:
  UIExecutor() = default;

 private slots:
  // Runs, on the executor's thread, the oldest queued function (each one queued has its own call).
  void drain();

 private:

  // The queued work changes hands under this lock, so whatever a caller wrote before queueing is
  // seen by the GUI thread.
  std::mutex mutex_;
  std::deque<SimpleFunc> queue_;
};

}  // namespace kestro_native
