// The hand-off from any thread to the GUI thread: a message id and a small integer travel as a Qt
// signal to the processor's slot. Posted on the processor's thread it is handled at once; from
// another thread it is queued to that thread's event loop, in posting order. A message still
// queued when the processor is destroyed is dropped.
#pragma once

#include <QObject>

namespace rora_call {

class QtThreadProcessor : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 public slots:
  virtual void processThreadMsg(int msgId, void* data) {
    (void)msgId;
    (void)data;
  }
};

class QtThreadMsgQueue : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Connects the queue to the processor (automatic connection); the processor is not owned.
  void setProcessor(QtThreadProcessor* processor);
  // `data` carries a small integer, never a pointer.
  void post(int id, void* data = nullptr);

 signals:
  void postThreadMessage(int id, void* data);

 private:
  QtThreadProcessor* processor_ = nullptr;
};

}  // namespace rora_call
