// The one-to-one call window under test: a window with recording events and a silent sound
// player, the partner "Hoa" and the local user "Me".
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orlix_call_process/source/ui/1_1/v2/ycallmainwindowvideo_v2.h"
#include "orlix_call_process/source/ui/windows/callsoundplayer.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "tests/support/qt_pump.h"
#include "tests/support/fake_ui/recording_ui_events.h"
#include "tests/support/fake_ui/silent_sound_output.h"

namespace call_window_test {

using namespace rora_call;
using testing_support::RecordingUiEvents;
using testing_support::SilentOutput;
using Strings = std::vector<std::string>;

// Takes the expected string from the table by id, so a test compares ids and not wording copied
// from the product.
inline QString text(int id) { return QString::fromStdWString(LocalizedTextTable::text(id)); }

using testing_support::pumpUntil;

class CallWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LocalizedTextTable::setLanguage(LocalizedTextTable::kEnglish);
    partner = std::make_shared<YCallUserInfo>();
    partner->userId = 5;
    partner->name = "Hoa";
    local = std::make_shared<YCallUserInfo>();
    local->userId = 1;
    local->name = "Me";
    // The window gets raw pointers to events and sounds, so both must outlive it.
    window = std::make_unique<YCallMainWindowVideo_v2>(nullptr, &events, nullptr, &sounds);
    window->Video_updateLocalInfo(local);
    window->Video_updatePartnerInfo(partner);
  }
  void TearDown() override {
    // The window goes first, while the recorder and sound player still exist. The predicate never
    // holds, so the pump runs to its short limit and gives posted events a chance to run before
    // the next test.
    window.reset();
    pumpUntil([] { return false; }, 1);
  }
  // Walks the states in the order of an outgoing call; tests of the time before the call stop
  // after one of the first two steps.
  void outgoingInCall() {
    window->showCall();
    window->updateDialingState();
    window->updateIncallState();
  }
  int lastStarted() const { return testing_support::lastStartedSound(soundLog); }

  // Declaration order matters: sounds writes through a pointer into soundLog, and window comes
  // last, so it is destroyed before all it uses.
  Strings soundLog;
  CallSoundPlayer sounds{std::make_unique<SilentOutput>(&soundLog)};
  RecordingUiEvents events;
  std::shared_ptr<YCallUserInfo> partner;
  std::shared_ptr<YCallUserInfo> local;
  std::unique_ptr<YCallMainWindowVideo_v2> window;
};

// Microphones and speakers get ids from 0, so devicesWith(2, 1, 1) gives microphones 0 and 1.
// Cameras all share one id and name; a test that must tell them apart fills the list itself.
inline std::shared_ptr<YCallDevice> devicesWith(int mics, int speakers, int cameras) {
  auto device = std::make_shared<YCallDevice>();
  for (int i = 0; i < mics; ++i) device->otherMics.push_back(std::make_shared<YAudioDevice>(i, "mic", "g"));
  for (int i = 0; i < speakers; ++i) device->otherSpeakers.push_back(std::make_shared<YAudioDevice>(i, "out", "g"));
  for (int i = 0; i < cameras; ++i) device->otherCameras.push_back(std::make_shared<YVideoDevice>("c", "cam"));
  return device;
}

}  // namespace call_window_test
