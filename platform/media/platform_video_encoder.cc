/*
 * Keeps one process-wide encoder factory behind a mutex and makes encoders through it on request.
 */
#include "platform/media/platform_video_encoder.h"

#include <mutex>
#include <utility>

namespace webrtc {
namespace {

std::mutex gLock;
PlatformVideoEncoders::Factory& h264Factory() {
  static PlatformVideoEncoders::Factory factory;
  return factory;
}

}  // namespace

void PlatformVideoEncoders::setH264Factory(Factory factory) {
  std::lock_guard<std::mutex> lock(gLock);
  h264Factory() = std::move(factory);
}

bool PlatformVideoEncoders::hasH264() {
  std::lock_guard<std::mutex> lock(gLock);
  return static_cast<bool>(h264Factory());
}

VideoEncoder* PlatformVideoEncoders::createH264() {
  Factory factory;
  {
    // The factory is copied under the lock and called after it is released, so a factory that
    // calls back into this class does not deadlock on gLock.
    std::lock_guard<std::mutex> lock(gLock);
    factory = h264Factory();
  }
  return factory ? factory() : nullptr;
}

}  // namespace webrtc
