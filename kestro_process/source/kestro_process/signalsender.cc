#include "kestro_process/source/kestro_process/signalsender.h"

#include <QMetaType>

namespace kestro_native {

SignalSender* SignalSender::instance() {
  static SignalSender* sender = [] {
    // The hub's argument types, for queued receivers and spies.
    qRegisterMetaType<int32_t>("int32_t");
    qRegisterMetaType<uint32_t>("uint32_t");
    qRegisterMetaType<std::string>("std::string");
    return new SignalSender();
  }();
  return sender;
}

}  // namespace kestro_native
