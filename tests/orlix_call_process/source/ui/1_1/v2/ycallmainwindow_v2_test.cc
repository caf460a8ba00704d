/*
 * Checks which of two windows YCallMainWindow_v2 passes a call on to. The facade gets its windows
 * from a factory that hands out recorders, and each recorder logs the calls it receives as
 * strings. The table test sets a call type, clears both logs, runs one operation and compares the
 * complete logs. Type 1 leads to the audio window and types 2 and 3 to the video window, while
 * some records go to both and frames outside type 3 go nowhere.
 */
#include "orlix_call_process/source/ui/1_1/v2/ycallmainwindow_v2.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orlix_call_process/source/ui/ycalluimanagerinterface.h"
#include "tests/support/fake_ui/recording_video_window.h"

namespace {

using namespace rora_call;
using testing_support::RecordingVideoWindow;
using Strings = std::vector<std::string>;

class FacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    facade = std::make_unique<YCallMainWindow_v2>(
        nullptr, nullptr, nullptr, [this](RenderWidgetCallback*, YUiEventCallback*, QWidget*) {
          // The first call finds audio empty and fills it, the second fills video. The slots thus
          // rest on the facade asking for the audio window first, which the "setWindowType 1"
          // check confirms.
          auto window = std::make_shared<RecordingVideoWindow>();
          (audio ? video : audio) = window;
          return window;
        });
  }
  std::shared_ptr<RecordingVideoWindow> audio;
  std::shared_ptr<RecordingVideoWindow> video;
  std::unique_ptr<YCallMainWindow_v2> facade;
};

// No call type is set here, so the test also fixes the starting choice: showCall goes to the audio
// window.
TEST_F(FacadeTest, AudioWindowIsSetToTypeOneAndANewFacadeShowsIt) {
  EXPECT_EQ(audio->calls(), Strings{"setWindowType 1"});
  EXPECT_TRUE(video->calls().empty());
  audio->clear();
  facade->showCall();
  EXPECT_EQ(audio->calls(), Strings{"showCall"});
}

// The two lists are the full expected logs in order; an empty list means the window must receive
// nothing.
struct Row {
  const char* name;
  int callType;
  std::function<void(YCallMainWindow_v2&)> op;
  Strings audio;
  Strings video;
};

TEST_F(FacadeTest, ForwardingRules) {
  auto user = std::make_shared<YCallUserInfo>();
  user->userId = 8;
  auto device = std::make_shared<YCallDevice>();
  webrtc::VideoFrame frame;
  // The size comes back in the log as "32x16". Rows hold the frame by reference, so it must live
  // until the loop ends.
  frame.CreateEmptyFrame(32, 16, 32, 16, 16);
  auto videoMenu = std::make_shared<YSettingMenuConfig>();
  videoMenu->video = true;
  const std::vector<Row> rows = {
      {"showCall audio", 1, [](auto& f) { f.showCall(); }, {"showCall"}, {}},
      {"showCall video", 3, [](auto& f) { f.showCall(); }, {}, {"showCall"}},
      {"showCall other type", 2, [](auto& f) { f.showCall(); }, {}, {"showCall"}},
      {"states", 3, [](auto& f) { f.updateDialingState(); f.updateIncallState(); f.updateEndingState(); }, {},
       {"updateDialingState", "updateIncallState", "updateEndingState"}},
      {"user records to both", 1, [user](auto& f) { f.updateLocalInfo(user); f.updatePartnerInfo(user); },
       {"Video_updateLocalInfo user8", "Video_updatePartnerInfo user8"},
       {"Video_updateLocalInfo user8", "Video_updatePartnerInfo user8"}},
      {"video-only in audio", 1,
       [&frame](auto& f) {
         f.renderPartnerFrame(2, frame);
         f.renderLocalFrame(frame);
         // An audio call answers 0 and logs nothing, although the flag is true. In the video row
         // the flag is false and the answer is 1, so the result does not mirror the flag.
         EXPECT_EQ(f.updateLocalCameraState(true), 0);
         f.updatePartnerCameraState(true, nullptr);
         f.setRenderType(0);
         f.updateLocalViewSize(QSize(0, 100));
         f.updatePartnerViewSize(QSize(0, 100));
       },
       {}, {}},
      {"video-only in type 2", 2, [&frame](auto& f) { f.renderPartnerFrame(2, frame); }, {}, {}},
      {"video-only in video", 3,
       [&frame](auto& f) {
         f.renderPartnerFrame(2, frame);
         EXPECT_EQ(f.updateLocalCameraState(false), 1);
         f.updatePartnerViewSize(QSize(0, 225));
       },
       {}, {"renderPartnerFrame 2 32x16", "updateLocalCameraState 0", "updatePartnerViewSize 0x225"}},
      {"device kind 3 to both", 3, [device](auto& f) { f.updateDeviceSetting(device, 3); },
       {"updateDeviceSetting set 3"}, {"updateDeviceSetting set 3"}},
      {"device kind 1 to current", 1, [device](auto& f) { f.updateDeviceSetting(device, 1); },
       {"updateDeviceSetting set 1"}, {}},
      {"role", 1, [](auto& f) { f.setUserRole(2); }, {"setUserRole 1"}, {}},
      {"menu with video flag switches to video", 1,
       [videoMenu](auto& f) {
         // The menu call itself must change the type before it is passed on: it is already logged
         // by the video window, and the showCall after it follows.
         f.showSettingMenu(videoMenu);
         f.showCall();
         EXPECT_EQ(f.callType(), 3);
       },
       {}, {"showSettingMenu set", "showCall"}},
      {"menu without video flag", 1, [](auto& f) { f.showSettingMenu(std::make_shared<YSettingMenuConfig>()); },
       {"showSettingMenu set"}, {}},
      {"alias, quality, status", 1,
       [](auto& f) { f.updatePartnerAliasName("Bo"); f.updateCallQuality(2); f.keepShowStatus(52, 3000); },
       {"updatePartnerAliasName Bo", "updateCallQuality 2", "keepShowStatus 52 3000"}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // One facade serves all rows, so the type is set anew each time; the menu row leaves it at 3
    // and the next needs 1. Clearing comes afterwards, so whatever the type change logs is not
    // counted.
    facade->setCallType(row.callType);
    audio->clear();
    video->clear();
    row.op(*facade);
    EXPECT_EQ(audio->calls(), row.audio);
    EXPECT_EQ(video->calls(), row.video);
  }
}

}  // namespace
