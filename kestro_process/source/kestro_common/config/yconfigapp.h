// The application configuration the chat client answers to the local request -13071: feature
// limits and switches, with built-in defaults. Written and read on the GUI thread.
#pragma once

#include <cstdint>
#include <string>

#include "kestro_process/source/communication/requestbase.h"

namespace kestro_native {

class YConfigApp : public ASignalListener {
 public:
  static YConfigApp& instance();
  YConfigApp();  // registers for -13071
  ~YConfigApp() override;

  void onSignal(ParserBase* result, int command) override;
  // Takes over the values of one configuration text (GUI thread).
  void apply(const std::string& text);

  int maxRoomNameLength = 80;
  // Seconds a raised hand stays up; a configured value outside 1 s .. 1 h is refused for the default.
  static constexpr int kDefaultTimeShowRaiseHand = 20;
  static constexpr int kMinTimeShowRaiseHand = 1;
  static constexpr int kMaxTimeShowRaiseHand = 3600;
  int timeShowRaiseHand = kDefaultTimeShowRaiseHand;
  int hostForceLogin = 0;
  int transcriptEnable = 0;
  int64_t messageRetryTimeout = 180000;  // ms
};

}  // namespace kestro_native
