#include <gtest/gtest.h>

#include "tests/support/fake_ui/recording_ui_events.h"

namespace {

// Windows hold only the interface pointer; every operation reaches the implementer with its values.
TEST(YUiEventCallbackTest, OperationsReachTheImplementerThroughTheInterface) {
  testing_support::RecordingUiEvents recorder;
  rora_call::YUiEventCallback* callback = &recorder;
  callback->UiAnswerCallEvent(true, false);
  callback->UiMuteEvent(1);
  callback->UiShareScreenEvent(true, "screen:0", false);
  callback->UiAddPartnerEvent({7, 9});
  callback->UiRequestVideoQuality({{7, 2}, {9, 1}});
  callback->UiRecallEvent(std::make_shared<rora_call::YCallUserInfo>(), 2);
  callback->OnFinishedHide();
  EXPECT_EQ(recorder.events(), (std::vector<std::string>{"answer 1 0", "mute 1", "share 1 screen:0 0",
                                                         "addPartner 7 9", "quality 7:2 9:1", "recall 2",
                                                         "finishedHide"}));
}

}  // namespace
