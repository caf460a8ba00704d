// What the media peer notes about its encoder, decoder, sockets and audio devices: statistics file
// events, the event lists the end-of-call summary reads, and log lines.
#include <cstdio>

#include "rora/conference/controller/call_controller.h"

namespace rora {

// The event list is changed under callDataLock_, and the lock is released before the statistics
// line is written, so that write doesn't hold up other users of the call data.
void CallController::noteCodecChange(int result, int codec, bool hardware, int resolution) {
  {
    rtc::CritScope cd(&callDataLock_);
    callEvents_.emplace_back(12, getCallTimeSec(), codec);
  }
  char text[64];
  // The text always fits: three numbers of up to 11 characters, one flag digit and three spaces
  // make 37 characters plus the terminator.
  std::snprintf(text, sizeof(text), "%d %d %d %d", result, codec, hardware ? 1 : 0, resolution);
  writeStatEvent(34, text);
}

// The first argument is ignored; only the value reaches the event list and the file.
void CallController::noteDecoderChange(int, int value) {
  {
    rtc::CritScope cd(&callDataLock_);
    callEvents_.emplace_back(22, getCallTimeSec(), value);
  }
  writeStatEvent(59, std::to_string(value));
}

void CallController::noteEncoderReset(int reason) {
  log("encoder reset reason = %d", reason);
  {
    rtc::CritScope cd(&callDataLock_);
    callEvents_.emplace_back(11, getCallTimeSec(), reason);
  }
  // The event list uses 11 for every reason, while the file tells reason 1 (event 24) apart from
  // the others (event 33).
  writeStatEvent(reason == 1 ? 24 : 33, std::to_string(reason));
}

// Leaves no entry in callEvents_, so no lock is taken.
void CallController::noteEncodeSizeNotSupported(int codec, int width, int height) {
  char text[64];
  std::snprintf(text, sizeof(text), "%d %dx%d", codec, width, height);
  writeStatEvent(35, text);
}

void CallController::noteSocketReset(int reason, bool ok) {
  {
    rtc::CritScope cd(&callDataLock_);
    callEvents_.emplace_back(7, getCallTimeSec(), reason);
  }
  // Only the file line carries the outcome: reason 3 with success gives "3 1", while the event
  // above keeps just the 3.
  writeStatEvent(25, std::to_string(reason) + " " + std::to_string(ok ? 1 : 0));
}

void CallController::logAudioDeviceEvent(int result, int error, const std::string& message) {
  // Read once so that the log line and the event carry the same second.
  const int time = getCallTimeSec();
  log("LogAudioDeviceEventType:%d time:%d res:%d, error: %d, msg: %s", 10, time, result, error, message.c_str());
  rtc::CritScope cd(&callDataLock_);
  callEvents_.emplace_back(10, time, result, error, message);
}

void CallController::noteAudioDeviceSwitch(int layer) {
  {
    rtc::CritScope cd(&callDataLock_);
    callEvents_.emplace_back(8, getCallTimeSec(), layer);
  }
  writeOrQueueStatEvent(26, std::to_string(layer));
}

void CallController::reportNoRecordData(int report) {
  {
    rtc::CritScope cd(&callDataLock_);
    callEvents_.emplace_back(9, getCallTimeSec(), report);
  }
  writeStatEvent(30, std::to_string(report));
  // The pointer is loaded once, so the test and the call use the same value; the call is made with
  // callDataLock_ released.
  if (auto* callback = callCallback_.load()) callback->onCallAudioState(7);
}

void CallController::reportLowMicrophone(int level) {
  {
    rtc::CritScope cd(&callDataLock_);
    callEvents_.emplace_back(15, getCallTimeSec(), level);
  }
  if (auto* callback = callCallback_.load()) callback->onCallAudioState(14);
}

}  // namespace rora
