/*
 * Checks that the recording UI manager, called through its interface on a worker thread, keeps the
 * calls as text in the order made, for the test thread to wait on and compare.
 */
#include "tests/support/fake_ui/recording_ui_manager.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using testing_support::RecordingUiManager;

TEST(RecordingUiManagerTest, RecordsCallsFromAnyThreadAndWaits) {
  RecordingUiManager ui;
  // `ui` lives on the stack, so the shared pointer gets a deleter that does nothing.
  std::shared_ptr<rora_call::YCallUiManagerInterface> asInterface(&ui, [](auto*) {});
  std::thread worker([asInterface] {
    asInterface->updateCallType(3);
    asInterface->stateChange(6);
    asInterface->partnerCameraStateChange(true, 0);
    auto partner = std::make_shared<rora_call::YCallUserInfo>();
    partner->userId = 42;
    asInterface->updatePartnerUserInfo(partner);
    asInterface->updateMaxUser(9, nullptr);
  });
  ASSERT_TRUE(ui.waitFor("updateMaxUser"));
  worker.join();
  EXPECT_EQ(ui.calls(), (std::vector<std::string>{"updateCallType 3", "stateChange 6",
                                                 "partnerCameraStateChange 1 0", "updatePartnerUserInfo 42",
                                                 "updateMaxUser 9 null"}));
  ASSERT_TRUE(ui.lastPartnerUser());
  EXPECT_EQ(ui.lastPartnerUser()->userId, 42);
  EXPECT_EQ(ui.count("stateChange"), 1u);
  // No hideCall was made, so this wait has to give up.
  EXPECT_FALSE(ui.waitFor("hideCall", 1, 10));
}

}  // namespace
