/*
 * Repeats the virtual loop() on the thread that calls run() until the stop flag is seen or a step
 * throws.
 */
#include "rora/ycommon/loop_runnable.h"

#include <exception>

#include "platform/rtc/logging.h"

namespace rora {

LoopRunnable::LoopRunnable(const std::string& name) : name_(name) {}

LoopRunnable::~LoopRunnable() = default;

void LoopRunnable::run() {
  if (rtc::LogMessage::Loggable(rtc::LS_TRACE))
    RTC_LOG(LS_TRACE) << "LoopRunnable::run:Thread " << name_ << " started";
  running_.exchange(1);
  try {
    // Nothing here clears stop_, so a stop made before run() means no step is executed.
    while (stop_.load() == 0) {
      loop();
      // Reached only when the step returned normally, so a throwing step is not counted.
      loopCount_.fetch_add(1);
    }
  } catch (const std::exception& e) {
    RTC_LOG(LS_ERROR) << "LoopRunnable::run" << ":Exception " << e.what();
  } catch (...) {
    RTC_LOG(LS_ERROR) << "LoopRunnable::run" << "Unknow Exception";
  }
  running_.exchange(0);
}

void LoopRunnable::stop() { stop_.exchange(1); }

}  // namespace rora
