// Recording sinks for the desktop and window capturers.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/capture/desktop_frame.h"
#include "rora/device/desktop_frame_callback.h"
#include "rora/device/video_capturer.h"
#include "tests/support/capture/pixels.h"

namespace testing_support {

// Stores each captured frame with its flag under one mutex, so that frames can arrive on another
// thread while a test looks at them. captured[i] and flags[i] belong to the same call. The fields
// are public: hold the mutex when using them directly while capture is running.
class RecordingFrameSink : public rora::VideoCapturer::VideoCapturerCallback {
 public:
  bool onCapturedFrame(webrtc::VideoFrame& frame, bool flag) override {
    std::lock_guard<std::mutex> lock(mutex);
    // Copying a VideoFrame shares its reference-counted pixel buffer; the pixels themselves are
    // not duplicated.
    captured.push_back(frame);
    flags.push_back(flag);
    return accept;
  }
  void onFrameToEncode(webrtc::VideoFrame&) override {
    std::lock_guard<std::mutex> lock(mutex);
    ++encoded;
  }
  void onVideoDeviceAdded(rora::VideoDevicePtr) override {}
  void onVideoDeviceRemoved(rora::VideoDevicePtr) override {}
  void onVideoDeviceSelected(rora::VideoDevicePtr, int) override {}
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return captured.size();
  }
  // Needs at least one captured frame, so wait for count() to be above 0 first.
  webrtc::VideoFrame last() {
    std::lock_guard<std::mutex> lock(mutex);
    return captured.back();
  }

  std::mutex mutex;
  // The answer given to the capturer for each frame; with false the frames are still recorded.
  bool accept = true;
  std::vector<webrtc::VideoFrame> captured;
  std::vector<bool> flags;
  int encoded = 0;
};

class RecordingDesktopCallback : public rora::DesktopFrameNSP::DesktopFrameCallback {
 public:
  void onWindowCaptureLost() override {
    std::lock_guard<std::mutex> lock(mutex);
    ++lost;
  }
  void onDesktopFrame(webrtc::DesktopFrame* frame) override {
    std::lock_guard<std::mutex> lock(mutex);
    // Copies the pixels, as the frame belongs to the caller. Only the newest copy is kept, while
    // desktopFrames counts them all.
    lastFrame = webrtc::BasicDesktopFrame::CopyOf(*frame);
    ++desktopFrames;
  }
  // Copies the entries, as an owner should.
  void onWindowList(rora::DesktopFrameNSP::WindowListMapPtr map) override { keep(map, &windowLists); }
  void onScreenList(rora::DesktopFrameNSP::WindowListMapPtr map) override { keep(map, &screenLists); }

  // One listed window or screen. The shared pointers keep the thumbnail and icon alive after the
  // delivered map is gone.
  struct Entry {
    int32_t id;
    uint8_t isScreen;
    std::string title;
    std::shared_ptr<webrtc::DesktopFrame> thumbnail;
    std::shared_ptr<const capture::Image> icon;
  };
  using List = std::vector<Entry>;
  size_t windowListCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return windowLists.size();
  }
  size_t screenListCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return screenLists.size();
  }
  int lostCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return lost;
  }

  std::mutex mutex;
  int lost = 0;
  int desktopFrames = 0;
  std::unique_ptr<webrtc::DesktopFrame> lastFrame;
  std::vector<List> windowLists;
  std::vector<List> screenLists;

 private:
  // The list is built before the lock is taken, so readers wait only for the move into the vector.
  // Each delivery adds one list, so an empty map still raises the count. The map pointer must not
  // be null.
  void keep(const rora::DesktopFrameNSP::WindowListMapPtr& map, std::vector<List>* into) {
    List list;
    for (const auto& kv : *map) list.push_back({kv.first, kv.second->isScreen, kv.second->title, kv.second->thumbnail(), kv.second->icon});
    std::lock_guard<std::mutex> lock(mutex);
    into->push_back(std::move(list));
  }
};

}  // namespace testing_support
