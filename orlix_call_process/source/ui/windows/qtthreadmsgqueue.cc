/*
 * Keeps one signal connection, to the current processor; the old one is cut first, so setting the
 * same processor twice does not deliver a message twice.
 */
#include "orlix_call_process/source/ui/windows/qtthreadmsgqueue.h"

namespace rora_call {

void QtThreadMsgQueue::setProcessor(QtThreadProcessor* processor) {
  if (processor_) disconnect(this, nullptr, processor_, nullptr);
  processor_ = processor;
  if (processor_)
    connect(this, &QtThreadMsgQueue::postThreadMessage, processor_,
            &QtThreadProcessor::processThreadMsg, Qt::AutoConnection);
}

void QtThreadMsgQueue::post(int id, void* data) { emit postThreadMessage(id, data); }

}  // namespace rora_call
