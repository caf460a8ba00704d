// Hands work from any thread to the thread that first asked for the instance (the GUI thread).
#pragma once

#include <functional>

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

 signals:
  void invokeSignal(SimpleFunc func);

 private slots:
  void invokeHandler(SimpleFunc func);

 private:
  UIExecutor() = default;
};

}  // namespace kestro_native

Q_DECLARE_METATYPE(kestro_native::SimpleFunc)
