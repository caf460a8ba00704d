// Types shared by the desktop and window capturers and their owners: the listed source record,
// the list map, the owner's callback and the capture selection.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/capture/desktop_frame.h"
#include "platform/capture/display_source.h"

namespace rora {

struct CaptureSelection {
  std::string name;  // screen: the wanted screen's name, empty for the listing mode
  bool rtpTimestampMode = true;
  int64_t clockOffset = 0;
};

namespace DesktopFrameNSP {

// A listed screen or window. Read `frame` only through thumbnail() (or under `lock`).
struct WindowInfo {
  std::shared_ptr<webrtc::DesktopFrame> frame;
  int32_t id = 0;
  uint8_t isScreen = 0;
  std::string title;
  std::shared_ptr<const capture::Image> icon;  // windows only; null when the program has none
  mutable std::mutex lock;

  std::shared_ptr<webrtc::DesktopFrame> thumbnail() const {
    std::lock_guard<std::mutex> guard(lock);
    return frame;
  }
  void setThumbnail(std::shared_ptr<webrtc::DesktopFrame> f) {
    std::lock_guard<std::mutex> guard(lock);
    frame = std::move(f);
  }
};
using WindowInfoPtr = std::shared_ptr<WindowInfo>;
using WindowListMap = std::map<int32_t, WindowInfoPtr>;
using WindowListMapPtr = std::shared_ptr<WindowListMap>;

class DesktopFrameCallback {
 public:
  // The selected window gave no frame (gone, or its capture failed).
  virtual void onWindowCaptureLost() {}
  // Every frame of the selected source before conversion; valid only during the call.
  virtual void onDesktopFrame(webrtc::DesktopFrame* frame) = 0;
  virtual void onWindowList(WindowListMapPtr map) = 0;
  virtual void onScreenList(WindowListMapPtr map) = 0;

 protected:
  ~DesktopFrameCallback() = default;
};

}  // namespace DesktopFrameNSP
}  // namespace rora
