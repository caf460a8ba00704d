// Shared pieces of the group window tests: a manual clock for the window's delayed calls, frames of
// one colour and a window shown for an outgoing call with a local user.
#pragma once

#include <QApplication>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "orlix_call_process/source/ui/group/ycallgroupwindow.h"
#include "platform/media/video_frame.h"

namespace group_test {

// Delayed calls run when the test moves the clock past their time.
class ManualScheduler {
 public:
  rora_call::YCallGroupWindow::Scheduler scheduler() {
    return [this](int ms, QObject* context, std::function<void()> task) {
      tasks_.push_back({now_ + ms, QPointer<QObject>(context), std::move(task)});
    };
  }
  void advance(int ms) {
    const int64_t until = now_ + ms;
    for (;;) {
      auto next = tasks_.end();
      for (auto it = tasks_.begin(); it != tasks_.end(); ++it)
        if (it->due <= until && (next == tasks_.end() || it->due < next->due)) next = it;
      if (next == tasks_.end()) break;
      now_ = next->due;
      Task task = std::move(*next);
      tasks_.erase(next);
      if (task.context) task.run();
    }
    now_ = until;
  }
  size_t pending() const { return tasks_.size(); }

 private:
  struct Task {
    int64_t due;
    QPointer<QObject> context;
    std::function<void()> run;
  };
  int64_t now_ = 0;
  std::vector<Task> tasks_;
};

// An I420 frame of one colour.
inline webrtc::VideoFrame solidFrame(int w, int h, uint8_t y, uint8_t u, uint8_t v) {
  webrtc::VideoFrame frame;
  frame.CreateEmptyFrame(w, h, w, (w + 1) / 2, (w + 1) / 2);
  auto* buffer = static_cast<webrtc::I420Buffer*>(frame.video_frame_buffer().get());
  for (int row = 0; row < h; ++row) std::memset(buffer->MutableDataY() + row * w, y, w);
  const int ch = (h + 1) / 2, cw = (w + 1) / 2;
  for (int row = 0; row < ch; ++row) {
    std::memset(buffer->MutableDataU() + row * cw, u, cw);
    std::memset(buffer->MutableDataV() + row * cw, v, cw);
  }
  return frame;
}

inline std::shared_ptr<rora_call::YCallUserInfo> user(int id, const std::string& name) {
  auto info = std::make_shared<rora_call::YCallUserInfo>();
  info->userId = id;
  info->id = "n" + std::to_string(id);
  info->name = name;
  return info;
}

inline void pump() {
  for (int i = 0; i < 3; ++i) {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

}  // namespace group_test
