// Signals, pings and engine events on a joined meeting.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "kestro_process/source/kestro_process/meetingvaluestore.h"
#include "tests/kestro_process/source/kestro_meeting/meeting_fixture.h"

namespace {

using kestro_native::YMeetingManager;
using namespace testing_support;

// Builds a ping with two peers: this user, as owner with microphone and camera at 1, and one
// partner with the given values. Values outside the known range are passed through, which the
// tests use on purpose.
std::shared_ptr<kestro_native::YPingData> pingWith(int partner, int audio, int video) {
  Json::Value d;
  d["id"] = kRoom;
  Json::Value me;
  me["id"] = int(kMyPeer);
  me["isOwner"] = true;
  me["userId"] = "u-me";
  me["audio"] = 1;
  me["video"] = 1;
  Json::Value p;
  p["id"] = partner;
  p["userId"] = "u-p";
  p["audio"] = audio;
  p["video"] = video;
  d["listPeer"].append(me);
  d["listPeer"].append(p);
  return std::make_shared<kestro_native::YPingData>(d);
}

TEST_F(MeetingTest, PingMediaStatesStartAndEndTheShareAndSkipInvalidValues) {
  inMeeting();
  // The first ping brings peer 20 into the meeting; clearing the UI record afterwards leaves just
  // the calls caused by later changes of its state.
  manager_->onReceivePing(pingWith(20, 1, 1));
  ui_->clear();
  // For a partner, video 2 means it is sharing: going from 1 to 2 shows the share, and going from
  // 2 to 0 ends it.
  manager_->onReceivePing(pingWith(20, 1, 2));
  EXPECT_EQ(ui_->callsOf("updatePartnerShareScreen"), (std::vector<std::string>{"updatePartnerShareScreen 20 1"}));
  manager_->onReceivePing(pingWith(20, 1, 0));
  EXPECT_EQ(ui_->callsOf("updatePartnerShareScreen"),
            (std::vector<std::string>{"updatePartnerShareScreen 20 1", "updatePartnerShareScreen 20 0"}));
  ui_->clear();
  // Audio 5 is no valid state, so the tile is not touched, though the partner's record takes the
  // number over. Code that reads the record must therefore expect such values.
  manager_->onReceivePing(pingWith(20, 5, 0));
  EXPECT_TRUE(ui_->callsOf("partnerMicStateChange").empty()) << "audio 5 is not applied";
  EXPECT_EQ(manager_->partners().at(20)->audio, 5) << "but the record is the ping's";
}

// A ping may still carry this user's microphone or camera as it was before the user's own change
// reached the server; this user's own state stays what the user set, so the next change back is
// shown again.
TEST_F(MeetingTest, AStalePingAboutThisUserLeavesItsOwnStateAsTheUserSetIt) {
  // Runs the same steps for microphone and camera. The UI names this user's tile 2, although the
  // peer id is 11.
  struct Case {
    const char* what;
    std::function<void(YMeetingManager&, bool)> action;  // on = microphone or camera on
    const char* shown;  // the UI call about this user's tile
    const char* shownOn;
  };
  // OnUIMute takes "muted" while the action takes "on", hence the negation. The UI calls differ in
  // the same way: the microphone's flag is 0 when on, the camera's is 1. The space after the 2
  // keeps peer 20's calls from matching.
  for (const Case& c : {Case{"microphone", [](YMeetingManager& m, bool on) { m.OnUIMute(!on, 4); },
                             "partnerMicStateChange 2 ", "partnerMicStateChange 2 0 4"},
                        Case{"camera", [](YMeetingManager& m, bool on) { m.OnUiOnOffCamera(on); },
                             "partnerCameraStateChange 2 ", "partnerCameraStateChange 2 1 4"}}) {
    SCOPED_TRACE(c.what);
    // Each case gets a manager of its own, so the state left by the microphone case cannot affect
    // the camera case.
    make();
    inMeeting();
    c.action(*manager_, false);
    manager_->onReceivePing(pingWith(20, 1, 1));  // this user still on
    ui_->clear();
    sink_->clear();
    // Had the ping turned the stored state back to on, this would count as no change, and neither
    // the UI call nor the 503 request would follow.
    c.action(*manager_, true);
    EXPECT_EQ(ui_->callsOf(c.shown), (std::vector<std::string>{c.shownOn}));
    ASSERT_EQ(sink_->of(503).size(), 1u);
    EXPECT_EQ(sink_->of(503)[0].data["isMute"].asBool(), false);
  }
}

TEST_F(MeetingTest, MuteAllByTheHostLeavesTheHostAlone) {
  inMeeting(true);
  manager_->onReceiveSignalNewPeerJoin(rec<kestro_native::YNewPeerJoinData>(sig({{"id", 20}, {"audio", 1}})));
  ui_->clear();
  // The signal carries the host's own peer id 11. Peer 20 joined with audio 1 and is shown as
  // muted, while no microphone call is made for the host's tile.
  EXPECT_EQ(manager_->OnReceiveSignalHostMuteAll(
                rec<kestro_native::YHostMuteAllData>(sig({{"id", int(kMyPeer)}, {"subCmd", 2}}))),
            0);
  EXPECT_EQ(ui_->callsOf("partnerMicStateChange"), (std::vector<std::string>{"partnerMicStateChange 20 1 1"}));
  EXPECT_EQ(ui_->callsOf("showMuteAllToast"), (std::vector<std::string>{"showMuteAllToast 1"}));
}

TEST_F(MeetingTest, SignalChecksAndAboutThisUser) {
  inMeeting();
  // A mute about this user is accepted with 0 but leaves the tile as it is. The same signal for
  // peer 77, who is not in the meeting, returns kNothing.
  EXPECT_EQ(manager_->onReceiveSignalPeerMute(
                rec<kestro_native::YPeerMuteDeviceData>(sig({{"id", int(kMyPeer)}, {"mute", true}}))),
            0);
  EXPECT_TRUE(ui_->callsOf("partnerMicStateChange 2").empty());
  EXPECT_EQ(manager_->onReceiveSignalPeerMute(rec<kestro_native::YPeerMuteDeviceData>(sig({{"id", 77}}))),
            YMeetingManager::kNothing);
  Json::Value other = sig({{"id", 20}});
  // Replaces the room that sig() filled in. The signal is refused before peer 20 is added, so the
  // join below is the first to count and the one after it is the duplicate.
  other["roomId"] = "other";
  EXPECT_EQ(manager_->onReceiveSignalNewPeerJoin(rec<kestro_native::YNewPeerJoinData>(other)),
            YMeetingManager::kOtherMeeting);
  manager_->onReceiveSignalNewPeerJoin(rec<kestro_native::YNewPeerJoinData>(sig({{"id", 20}})));
  EXPECT_EQ(manager_->onReceiveSignalNewPeerJoin(rec<kestro_native::YNewPeerJoinData>(sig({{"id", 20}}))),
            YMeetingManager::kNothing);
  sink_->clear();
  // Without an id the leave is invalid, and besides returning kInvalidData the manager sends one
  // request, command -13011. The sink was cleared just before so that nothing else is in the list.
  EXPECT_EQ(manager_->onReceiveSignalPeerLeave(rec<kestro_native::YPeerLeaveMeetingData>(sig({}))),
            YMeetingManager::kInvalidData);
  EXPECT_EQ(sink_->commands(), (std::vector<int>{-13011}));
}

TEST_F(MeetingTest, ACallSettingNeedsTheLiveTranscriptAndAnEngineConfiguration) {
  inMeeting();
  Json::Value v;
  v["callSetting"]["roraConfig"]["audioBitrate"] = 32000;
  v["roomId"] = kRoom;
  auto setting = std::make_shared<kestro_native::YCallSettingData>(v);
  setting->callSetting = v["callSetting"];
  // The value store is a single instance shared by the whole process, so this test sets the flag
  // explicitly before each call and turns it off again at the end.
  kestro_native::MeetingValueStore::instance().setTranscriptOn(false);
  EXPECT_EQ(manager_->onReceiveCallSetting(setting), YMeetingManager::kInvalidData);
  kestro_native::MeetingValueStore::instance().setTranscriptOn(true);
  // The same record that was refused a moment ago is now accepted, so the transcript flag alone
  // makes the difference.
  EXPECT_EQ(manager_->onReceiveCallSetting(setting), 0);
  ASSERT_TRUE(waitUntil([&] { return !peer_->callsOf("updateServerConfig").empty(); }));
  // 19 is the length of "updateServerConfig" plus the space after it; what follows is the JSON
  // given to the engine.
  EXPECT_EQ(parse(peer_->callsOf("updateServerConfig")[0].substr(19))["audioBitrate"].asInt(), 32000);
  kestro_native::MeetingValueStore::instance().setTranscriptOn(false);
}

TEST_F(MeetingTest, TheOnlyMicrophoneGoneMutesTheEngineAndReports503) {
  inMeeting();
  // The fake's lists are changed before the event is raised, because the manager reads them again
  // while handling it. With the old list still in place, a microphone would seem to be left.
  peer_->setDevices({}, {rora::GenericAudioDevice::create(2, "Spk", "spk-1")}, {rora::makeVideoDevice("cam-1", "Cam")});
  sink_->clear();
  peer_->raise([](rora::KestroCallback* cb) { cb->onRecordDeviceDisconnected(rora::GenericAudioDevice::create(1, "Mic", "mic-1")); });
  ASSERT_EQ(sink_->of(503).size(), 1u);
  // In request 503, subCmd 2 is the microphone and 1 the camera, as the failed camera start
  // further down shows.
  EXPECT_EQ(sink_->of(503)[0].data["subCmd"].asInt(), 2);
  EXPECT_EQ(sink_->of(503)[0].data["isMute"].asBool(), true);
  // The mute reaches the engine through the wrapper's worker thread, so it is waited for; the
  // request and the UI calls are already there when raise() returns.
  ASSERT_TRUE(waitUntil([&] { return !peer_->callsOf("mute 1").empty(); }));
  EXPECT_EQ(ui_->callsOf("updateDeviceList"), (std::vector<std::string>{"updateDeviceList 2", "updateDeviceList 4"}));
}

TEST_F(MeetingTest, ASpeakerSwitchByTheEngineIsReportedWithItsToastForReason1) {
  inMeeting();
  for (int reason : {0, 1}) {
    sink_->clear();
    ui_->clear();
    // Both reasons report the switch once with command -201997, and just reason 1 adds a toast.
    // Clearing the recorders in each round keeps the counts at one.
    peer_->raise([reason](rora::KestroCallback* cb) {
      cb->onCurrentPlayoutDeviceChanged(rora::GenericAudioDevice::create(2, "Spk", "spk-1"), reason);
    });
    EXPECT_EQ(sink_->of(-201997).size(), 1u);
    EXPECT_EQ(ui_->callsOf("showToastMessage").size(), reason == 1 ? 1u : 0u);
  }
}

// The engine's current speaker is taken at the meeting's start and when the settings open; an
// audio device event only refreshes the lists, so the speaker the user chose stays chosen while
// the engine still reports the one it had.
TEST_F(MeetingTest, AnAudioDeviceEventKeepsTheChosenSpeaker) {
  struct Case {
    const char* what;
    std::function<void(rora::KestroCallback*)> event;
  };
  for (const Case& c :
       {Case{"microphone connected",
             [](rora::KestroCallback* cb) { cb->onRecordDeviceConnected(rora::GenericAudioDevice::create(5, "Mic 2", "mic-2")); }},
        Case{"microphone disconnected",
             [](rora::KestroCallback* cb) { cb->onRecordDeviceDisconnected(rora::GenericAudioDevice::create(5, "Mic 2", "mic-2")); }},
        Case{"speaker connected",
             [](rora::KestroCallback* cb) { cb->onPlayoutDeviceConnected(rora::GenericAudioDevice::create(6, "Spk 3", "spk-3")); }},
        Case{"speaker disconnected",
             [](rora::KestroCallback* cb) { cb->onPlayoutDeviceDisconnected(rora::GenericAudioDevice::create(6, "Spk 3", "spk-3")); }}}) {
    SCOPED_TRACE(c.what);
    make();
    // Replaces the fixture's single speaker with two. This must come before inMeeting(), since the
    // meeting takes its lists and current speaker at the start.
    peer_->setDevices({rora::GenericAudioDevice::create(1, "Mic", "mic-1")},
                      {rora::GenericAudioDevice::create(2, "Spk", "spk-1"), rora::GenericAudioDevice::create(3, "Spk 2", "spk-2")},
                      {rora::makeVideoDevice("cam-1", "Cam")});
    inMeeting();
    ASSERT_EQ(devices_->getDeviceList()->defaultSpeaker->guid, "spk-1") << "the engine's current one at the start";
    Json::Value d;
    d["defaultAudOutputDevice"]["id"] = 3;
    d["defaultAudOutputDevice"]["name"] = "Spk 2";
    d["defaultAudOutputDevice"]["guid"] = "spk-2";
    // Stands for the user choosing the second speaker. The next check makes sure the choice was
    // taken, or the final one could pass or fail for the wrong reason.
    manager_->recvUpdateListDevice(std::make_shared<kestro_native::YCallDevice>(d), false);
    ASSERT_EQ(devices_->getDeviceList()->defaultSpeaker->guid, "spk-2");
    peer_->raise(c.event);  // the fake engine still reports spk-1 as its current speaker
    EXPECT_EQ(devices_->getDeviceList()->defaultSpeaker->guid, "spk-2");
  }
}

TEST_F(MeetingTest, ACameraThatFailsToStartIsTurnedOffAndReported) {
  inMeeting();
  sink_->clear();
  // The failed start must switch the camera off in the UI, where the flag after tile 2 is 0, and
  // tell the server once through request 503.
  peer_->raise([](rora::KestroCallback* cb) { cb->onVideoDeviceStartFailed(0); });
  EXPECT_EQ(ui_->callsOf("partnerCameraStateChange 2"), (std::vector<std::string>{"partnerCameraStateChange 2 0 8"}));
  ASSERT_EQ(sink_->of(503).size(), 1u);
  EXPECT_EQ(sink_->of(503)[0].data["subCmd"].asInt(), 1);
}

TEST_F(MeetingTest, SpeakerReportsChangeNothingWhileAShareIsShown) {
  inMeeting();
  manager_->onReceiveSignalNewPeerJoin(rec<kestro_native::YNewPeerJoinData>(sig({{"id", 20}})));
  // Status 2 puts peer 20's share on screen. The speaker report then names that same peer, who is
  // known and would be a plausible active speaker, so the share is what holds the change back.
  manager_->OnReceiveSignalPeerShareScreen(rec<kestro_native::YPeerShareScreenData>(sig({{"id", 20}, {"status", 2}})));
  ui_->clear();
  peer_->raise([](rora::KestroCallback* cb) { cb->onActiveSpeakers("[20]"); });
  EXPECT_TRUE(ui_->callsOf("activeSpeakerChanged").empty());
}

TEST_F(MeetingTest, AMemberWithoutAMicrophoneJoinsByTheRoomSettingAndIsMutedAfterwards) {
  // The microphone is removed before init, so the manager never sees one in this meeting.
  peer_->setDevices({}, {rora::GenericAudioDevice::create(2, "Spk", "spk-1")}, {rora::makeVideoDevice("cam-1", "Cam")});
  init();
  ASSERT_EQ(join(false), 0);
  ASSERT_TRUE(waitUntil([&] { return !peer_->callsOf("joinMeeting").empty(); }));
  // The text starts with "joinMeeting 11 ", which is 11 + 1 + 2 + 1 = 15 characters, so the JSON
  // begins at 15. A peer id of another length would shift it. muteAudio is 0 because memberAudioOn
  // is true in the room's setting.
  EXPECT_EQ(parse(peer_->callsOf("joinMeeting")[0].substr(15))["muteAudio"].asInt(), 0);
  sink_->clear();
  // The success is raised here and not through inMeeting(), so that the sink can be cleared
  // between the join and its success. The missing microphone takes effect only now: one 503 for
  // the microphone, and audio 0 in request 502.
  peer_->raise([](rora::KestroCallback* cb) { cb->onCallJoinMeetingSuccess("a", "b"); });
  ASSERT_EQ(sink_->of(503).size(), 1u);
  EXPECT_EQ(sink_->of(503)[0].data["subCmd"].asInt(), 2);
  EXPECT_EQ(sink_->of(502)[0].data["audio"].asInt(), 0);
}

// The engine's lock cycle has three threads: the manager reading the engine's device lists (the
// settings panel opening, a device event), the engine's worker holding the engine's lock while
// it waits for its device thread, and that thread raising an event into the manager. The fake's
// getters stand for the engine's lock: they wait (up to 3 s) for an event raised on another
// thread; the manager never reads the lists under its own lock, so the event always gets in.
TEST_F(MeetingTest, DeviceListsAreNeverReadUnderTheManagersLock) {
  inMeeting();
  // reads counts how often the lists were fetched, and stalled how often an event could not get in
  // during a fetch.
  std::atomic<int> reads{0}, stalled{0};
  // Joined at the end: an event held up by the manager's lock ends once the lock is free.
  std::vector<std::thread> engineThreads;
  peer_->onDeviceList([&] {
    ++reads;
    // Shared between the hook and the thread because the hook may give up after 3 s and return
    // while the thread is still waiting to set it.
    auto done = std::make_shared<std::atomic<bool>>(false);
    engineThreads.emplace_back([this, done] {
      peer_->raise([](rora::KestroCallback* cb) { cb->onActiveSpeakers("[11]"); });
      *done = true;
    });
    // If the manager held its lock during the read, onActiveSpeakers would block on it and done
    // would stay false for the 3 s. The read then returns, the lock is freed and the thread ends,
    // so a wrong lock order shows as a count and not as a hung test.
    if (!waitUntil([&] { return done->load(); }, 3000)) ++stalled;
  });
  struct Case {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"settings panel", [&] { manager_->OnUiShowSetting(0); }},
      {"camera event", [&] { peer_->raise([](rora::KestroCallback* cb) { cb->onVidDeviceConnected(rora::makeVideoDevice("cam-2", "Cam 2")); }); }},
      {"microphone event", [&] { peer_->raise([](rora::KestroCallback* cb) { cb->onRecordDeviceConnected(rora::GenericAudioDevice::create(3, "Mic 2", "mic-2")); }); }},
      {"speaker event", [&] { peer_->raise([](rora::KestroCallback* cb) { cb->onPlayoutDeviceDisconnected(rora::GenericAudioDevice::create(2, "Spk", "spk-1")); }); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this comparison, a case that no longer reads the lists would pass with nothing
    // checked.
    const int before = reads.load();
    c.run();
    EXPECT_GT(reads.load(), before) << "the lists were not read";
    EXPECT_EQ(stalled.load(), 0) << "the lists were read under the manager's lock";
    // Reset so that a stall in one case is not reported again for the cases after it.
    stalled = 0;
  }
  // The hook refers to local variables of this test, while the manager lives until TearDown. It is
  // removed before those locals go away, and before the threads are joined, so that no further
  // thread is added during the loop.
  peer_->onDeviceList(nullptr);
  for (auto& t : engineThreads) t.join();
}

}  // namespace
