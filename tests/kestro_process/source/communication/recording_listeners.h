// Listeners and an incoming-message handler that record what reaches them.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kestro_process/source/communication/requestbase.h"
#include "kestro_process/source/communication/yincomingmsghandler.h"

namespace kestro_test {

using namespace kestro_native;

// Plain values copied while the callback runs, so a test can still read them after the request
// itself has been released.
struct RequestOutcome {
  bool success;
  int command;
  int reqId;
  int errorCode;
  bool hasResponse;
  // True when the response is a ParserChat. The cast of a null response gives null, so this is
  // false whenever hasResponse is false.
  bool chatResponse;
};

class RecordingRequestListener : public ARequestListener {
 public:
  // Done in this destructor's body, while mutex_ and outcomes_ still exist: a call running on
  // another thread can finish recording before they are destroyed.
  ~RecordingRequestListener() override { stopRequestCalls(); }
  void onRequestSuccess(RequestBase* r) override { record(true, r); }
  void onRequestError(RequestBase* r) override { record(false, r); }
  // Returns a copy made under the lock, so the caller can walk it while further outcomes arrive
  // from the link or timer thread.
  std::vector<RequestOutcome> outcomes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outcomes_;
  }
  size_t count() const { return outcomes().size(); }

 private:
  void record(bool success, RequestBase* r) {
    std::lock_guard<std::mutex> lock(mutex_);
    outcomes_.push_back({success, r->command(), r->requestId(), r->errorCode(),
                         r->response() != nullptr,
                         dynamic_cast<ParserChat*>(r->response()) != nullptr});
  }
  mutable std::mutex mutex_;
  std::vector<RequestOutcome> outcomes_;
};

class RecordingSignalListener : public ASignalListener {
 public:
  // Leaves all lists before the members go, so a test may let a listener fall out of scope without
  // removing it by hand.
  ~RecordingSignalListener() override { SignalRegistry::instance().removeEverywhere(this); }
  struct Signal {
    int command;
    std::shared_ptr<ParserBase> result;
  };
  void onSignal(ParserBase* result, int command) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // Takes ownership of the raw result, so it must not be shared with another listener. A null
    // result, as for a command with no parser, is kept as an entry with an empty pointer.
    received_.push_back({command, std::shared_ptr<ParserBase>(result)});
  }
  // The copied entries share their parser objects with this listener, so the results stay valid
  // after the listener is gone.
  std::vector<Signal> received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Signal> received_;
};

// Records the slot number of every call with the last record of each kind.
class RecordingHandler : public YIncomingMsgHandler {
 public:
  int OnReceiveInitInfo(std::shared_ptr<YInitInfo> v) override { init = v; return add(0); }
  int OnReceiveUpdateLocalInfo(std::shared_ptr<YLocalInfo> v) override { local = v; return add(1); }
  int OnReceiveUpdateLanguage(std::string v) override { language = v; return add(2); }
  int OnReceiveInterrupt(const std::string& room, int peer) override {
    interruptRoom = room;
    interruptPeer = peer;
    return add(3);
  }
  int OnReceiveReqJoinRoom(std::shared_ptr<YJoinMeetingData> v) override { join = v; return add(4); }
  int OnReceiveReqEndCall(std::shared_ptr<YEndCallData> v) override { end = v; return add(5); }
  int OnReceiveListDevice(std::shared_ptr<YCallDevice> v) override { devices = v; return add(6); }
  int OnReceiveFriendList(std::shared_ptr<YFriendListInfo> v) override { friends = v; return add(7); }
  int OnReceivePing(std::shared_ptr<YPingData> v) override { ping = v; return add(8); }
  int OnReceiveSignalNewPeerJoin(std::shared_ptr<YNewPeerJoinData> v) override { peerJoin = v; return add(9); }
  int OnReceiveSignalPeerMute(std::shared_ptr<YPeerMuteDeviceData> v) override { peerMute = v; return add(10); }
  // Overrides with an unnamed record keep just the slot number; a test can see that the call came,
  // not what it carried.
  int OnReceiveSignalPeerLeave(std::shared_ptr<YPeerLeaveMeetingData>) override { return add(11); }
  int OnReceiveSignalHostEnd(std::shared_ptr<YHostEndMeetingData>) override { return add(12); }
  int OnReceiveSignalHostMute(std::shared_ptr<YHostMuteData> v) override { hostMute = v; return add(13); }
  int OnReceiveSignalHostMuteAll(std::shared_ptr<YHostMuteAllData>) override { return add(14); }
  int OnReceiveSignalPeerReqUnmute(std::shared_ptr<YPeerReqUnmuteData>) override { return add(15); }
  int OnReceiveSignalHostKickPeer(std::shared_ptr<YHostKickPeerData>) override { return add(16); }
  // The error code comes beside the record, not inside it, so both are stored before the slot is
  // added.
  int OnReceiveSignalPeerShareScreen(std::shared_ptr<YPeerShareScreenData> v, int err) override {
    share = v;
    shareErr = err;
    return add(17);
  }
  int OnReceiveSignalTextFromVoice(std::shared_ptr<YTextFromVoiceData>) override { return add(18); }
  int OnReceiveSignalToggleTranscript(std::shared_ptr<YToggleTranscriptData>) override { return add(19); }
  int OnReceiveCallSetting(std::shared_ptr<YCallSettingData> v) override { callSetting = v; return add(20); }

  std::vector<int> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

  // These fields lie outside the mutex, which covers calls_ alone, so read them once the
  // delivering call has returned. A repeated call of one kind overwrites the earlier record, while
  // calls_ keeps both slots.
  std::shared_ptr<YInitInfo> init;
  std::shared_ptr<YLocalInfo> local;
  std::string language;
  std::string interruptRoom;
  int interruptPeer = 0;
  std::shared_ptr<YJoinMeetingData> join;
  std::shared_ptr<YEndCallData> end;
  std::shared_ptr<YCallDevice> devices;
  std::shared_ptr<YFriendListInfo> friends;
  std::shared_ptr<YPingData> ping;
  std::shared_ptr<YNewPeerJoinData> peerJoin;
  std::shared_ptr<YPeerMuteDeviceData> peerMute;
  std::shared_ptr<YHostMuteData> hostMute;
  std::shared_ptr<YPeerShareScreenData> share;
  int shareErr = 0;
  std::shared_ptr<YCallSettingData> callSetting;

 private:
  // Appends in order of arrival, so a join request followed by a ping leaves {4, 8}. The 0
  // returned here becomes the result of each handler method.
  int add(int slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(slot);
    return 0;
  }
  mutable std::mutex mutex_;
  std::vector<int> calls_;
};

}  // namespace kestro_test
