#include "kestro_process/source/kestro_process/signalsender.h"

namespace kestro_native {

SignalSender* SignalSender::instance() {
  static SignalSender* sender = new SignalSender();
  return sender;
}

}  // namespace kestro_native
