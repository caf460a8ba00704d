// OrlixCall's own entry (the engine and windows of the program) for unattended calls between
// processes: the one-to-one window is wrapped so that
//   ORLIX_TEST_ACCEPT=1           an incoming call is accepted as soon as it is shown
//   ORLIX_TEST_HOLD_MS=N          readiness hold after "init" (default: the program's own)
//   ORLIX_TEST_RECEIVED_Y4M=FILE  every frame of the partner is written to a y4m file (at the size of
//                                 the first one)
//   ORLIX_TEST_FRAME_TIMES=FILE   one line per rendered frame: "partner|local NUMBER US WIDTH HEIGHT",
//                                 the frame number drawn into the test video (-1 unreadable) and the
//                                 monotonic time in microseconds
// Everything else is the call process as the chat client starts it.
#include <stdlib.h>

#include <QTimer>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "orlix_call_process/source/ui/ycalluimanager.h"
#include "orlix_call_process/source/ui/ycalluimanagerwindows.h"
#include "orlix_call_process/source/ycall/ycallprocessmain.h"
#include "platform/rtc/time_utils.h"
#include "tests/orlix_call_process/source/ycall/process/call_process_engine.h"
#include "tests/support/media_tools/test_media.h"

namespace {

using namespace rora_call;

std::string env(const char* name) {
  const char* v = getenv(name);
  return v ? v : "";
}

// Frames to files, from any thread.
class FrameRecorder {
 public:
  FrameRecorder(const std::string& y4m, const std::string& times) {
    if (!y4m.empty()) y4m_ = std::fopen(y4m.c_str(), "wb");
    if (!times.empty()) times_ = std::fopen(times.c_str(), "w");
  }
  ~FrameRecorder() {
    if (y4m_) std::fclose(y4m_);
    if (times_) std::fclose(times_);
  }
  void add(const char* kind, const webrtc::VideoFrame& frame, bool keep) {
    if (!times_ && !(keep && y4m_)) return;
    const int64_t now = rtc::TimeMicros();
    media_tools::Frame f;
    f.width = frame.width();
    f.height = frame.height();
    if (f.width <= 0 || f.height <= 0) return;
    f.data.resize(size_t(f.width) * f.height * 3 / 2);
    uint8_t* out = f.data.data();
    const webrtc::PlaneType planes[3] = {webrtc::kYPlane, webrtc::kUPlane, webrtc::kVPlane};
    for (int p = 0; p < 3; ++p) {
      const int w = p ? (f.width + 1) / 2 : f.width, h = p ? (f.height + 1) / 2 : f.height;
      const uint8_t* in = frame.buffer(planes[p]);
      const int stride = frame.stride(planes[p]);
      if (!in) return;
      for (int r = 0; r < h; ++r, out += w) std::copy(in + size_t(r) * stride, in + size_t(r) * stride + w, out);
    }
    const int number = media_tools::readFrameNumber(f);
    std::lock_guard<std::mutex> lock(mutex_);
    if (times_) {
      std::fprintf(times_, "%s %d %lld %d %d\n", kind, number, static_cast<long long>(now), f.width, f.height);
      std::fflush(times_);
    }
    if (keep && y4m_) {
      if (width_ == 0) {
        width_ = f.width & ~1;
        height_ = f.height & ~1;
        std::fprintf(y4m_, "YUV4MPEG2 W%d H%d F15:1 Ip A1:1 C420\n", width_, height_);
      }
      const media_tools::Frame s = media_tools::scaleFrame(f, width_, height_);
      std::fputs("FRAME\n", y4m_);
      std::fwrite(s.data.data(), 1, s.data.size(), y4m_);
      std::fflush(y4m_);
    }
  }

 private:
  std::mutex mutex_;
  std::FILE* y4m_ = nullptr;
  std::FILE* times_ = nullptr;
  int width_ = 0, height_ = 0;
};

class AnsweringMainWindow : public YCallMainWindowInterface {
 public:
  AnsweringMainWindow(std::shared_ptr<YCallMainWindowInterface> inner, YUiEventCallback* events, bool accept,
                      std::shared_ptr<FrameRecorder> frames)
      : inner_(std::move(inner)), events_(events), accept_(accept), frames_(std::move(frames)) {}

  void updateCalleeIncomingCallState() override {
    inner_->updateCalleeIncomingCallState();
    if (!accept_) return;
    YUiEventCallback* events = events_;
    QTimer::singleShot(0, [events] { events->UiAnswerCallEvent(true, false); });
  }
  void renderPartnerFrame(int handle, const webrtc::VideoFrame& frame) override {
    frames_->add("partner", frame, true);
    inner_->renderPartnerFrame(handle, frame);
  }
  void renderLocalFrame(const webrtc::VideoFrame& frame) override {
    frames_->add("local", frame, false);
    inner_->renderLocalFrame(frame);
  }
  void showSettingMenu(std::shared_ptr<YSettingMenuConfig> config) override { inner_->showSettingMenu(config); }
  void showCall() override { inner_->showCall(); }
  void hideCall() override { inner_->hideCall(); }
  void translateUi() override { inner_->translateUi(); }
  void updateDialingState() override { inner_->updateDialingState(); }
  void updateDialSuccessState() override { inner_->updateDialSuccessState(); }
  void updateCheckingState() override { inner_->updateCheckingState(); }
  void updateCallerRingRingState() override { inner_->updateCallerRingRingState(); }
  void updateCallerConnectingState() override { inner_->updateCallerConnectingState(); }
  void updateCalleeConnectingState() override { inner_->updateCalleeConnectingState(); }
  void updateIncallState() override { inner_->updateIncallState(); }
  void updateEndingState() override { inner_->updateEndingState(); }
  void updatePartnerAliasName(const std::string& aliasName) override { inner_->updatePartnerAliasName(aliasName); }
  void updateCallQuality(int level) override { inner_->updateCallQuality(level); }
  void updatePartnerCameraState(bool on, std::shared_ptr<OnoffCamMicInfo> info) override { inner_->updatePartnerCameraState(on, info); }
  void updatePartnerMicState(bool micOn) override { inner_->updatePartnerMicState(micOn); }
  void updatePartnerShareScreenState(bool sharing) override { inner_->updatePartnerShareScreenState(sharing); }
  void updateCallStats(std::shared_ptr<YCallStatInfo> stats) override { inner_->updateCallStats(stats); }
  void updateDeviceSetting(std::shared_ptr<YCallDevice> device, int kind) override { inner_->updateDeviceSetting(device, kind); }
  void onDeviceStateChange(int code) override { inner_->onDeviceStateChange(code); }
  void keepShowStatus(int statusTextId, int durationMs) override { inner_->keepShowStatus(statusTextId, durationMs); }
  void showLoadingStatus(int code) override { inner_->showLoadingStatus(code); }
  void hideLoadingStatus() override { inner_->hideLoadingStatus(); }
  void setRenderType(int renderType) override { inner_->setRenderType(renderType); }
  void updateUiOption(std::shared_ptr<YShowCallSetting> option) override { inner_->updateUiOption(option); }
  void showDeviceChangedTip() override { inner_->showDeviceChangedTip(); }
  void updateLocalViewSize(QSize size) override { inner_->updateLocalViewSize(size); }
  void updatePartnerViewSize(QSize size) override { inner_->updatePartnerViewSize(size); }
  void updateRecordDevicePower() override { inner_->updateRecordDevicePower(); }
  void updatePlayoutDevicePower() override { inner_->updatePlayoutDevicePower(); }
  void updateRecordDeviceVolume() override { inner_->updateRecordDeviceVolume(); }
  void updatePlayoutDeviceVolume() override { inner_->updatePlayoutDeviceVolume(); }
  void showMicOffReminder() override { inner_->showMicOffReminder(); }
  void showSpeakerOffReminder() override { inner_->showSpeakerOffReminder(); }
  void renderLocalFrameBuffer(const RawVideoFrame& frame) override { inner_->renderLocalFrameBuffer(frame); }
  void setCallType(int callType) override { inner_->setCallType(callType); }
  bool isShowing() override { return inner_->isShowing(); }
  void updateLocalInfo(std::shared_ptr<YCallUserInfo> user) override { inner_->updateLocalInfo(user); }
  void updatePartnerInfo(std::shared_ptr<YCallUserInfo> user) override { inner_->updatePartnerInfo(user); }
  int updateLocalCameraState(bool on) override { return inner_->updateLocalCameraState(on); }
  void setUserRole(uint8_t role) override { inner_->setUserRole(role); }
 private:
  std::shared_ptr<YCallMainWindowInterface> inner_;
  YUiEventCallback* events_;
  bool accept_;
  std::shared_ptr<FrameRecorder> frames_;
};

}  // namespace

int main(int argc, char** argv) {
  YCallProcessOptions options;
  testing_support::useProgramEngine(options);
  const std::string hold = env("ORLIX_TEST_HOLD_MS");
  if (!hold.empty()) options.holdMs = atoi(hold.c_str());
  const bool accept = env("ORLIX_TEST_ACCEPT") == "1";
  auto frames = std::make_shared<FrameRecorder>(env("ORLIX_TEST_RECEIVED_Y4M"), env("ORLIX_TEST_FRAME_TIMES"));
  options.makeUiManager = [accept, frames](YUiEventCallback* events) -> std::shared_ptr<YCallUiManagerInterface> {
    YCallUiWindowFactory windows = YCallUiWindowFactory::defaults();
    auto makeMain = windows.makeMainWindow;
    windows.makeMainWindow = [makeMain, accept, frames](RenderWidgetCallback* render, YUiEventCallback* cb)
        -> std::shared_ptr<YCallMainWindowInterface> {
      auto inner = makeMain(render, cb);
      if (!inner) return inner;
      return std::make_shared<AnsweringMainWindow>(inner, cb, accept, frames);
    };
    return std::make_shared<YCallUiManager>(events, windows);
  };
  return callProcessMain(argc, argv, std::move(options));
}
