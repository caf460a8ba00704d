/*
 * Builds the one sender on first call and never deletes it.
 */
#include "capture_tool/common/signal_sender.h"

SignalSender* SignalSender::instance() {
  static SignalSender* sender = new SignalSender();
  return sender;
}
