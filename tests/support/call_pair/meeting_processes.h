// A meeting of meeting processes on this machine (see CallProcesses): each process is one
// participant, side 0 the room's owner (the host). This class plays the chat server: it gives each
// participant the room and the meeting server in its "joinRoom", passes each one's join, leave,
// end and host requests on to the others as the server's signals, and pings every participant with
// the room's member list once a second, and confirms and hands on chat messages. It grants screen
// shares (2072) and shows a granted share (516) to the room as a presenting member of its own,
// until that member leaves (2069). User actions in the meeting window (mute a partner, share,
// leave, end) reach a process through the recording entry's action file.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/call_pair/call_processes.h"

namespace testing_support {

class MeetingProcesses : public CallProcesses {
 public:
  struct Options : CallProcesses::Options {
    std::string serverJson;  // one element of the server list: the meeting server
    int participants = 3;
    // The engine configuration ("roraConfig"); empty: SRTP with a fresh key.
    std::string engineConfig;
    std::string room = "room-1";
    // The call setting's "debugLog": the processes write their main and flow lines to standard
    // output (else only errors).
    bool debugLog = false;
    // Per participant (by index); empty: the options' files.
    std::vector<std::string> inputWavs, cameraY4ms;
  };

  explicit MeetingProcesses(Options options);

  // The room's media settings ("setting" of the room in each "joinRoom").
  struct RoomSetting {
    bool hostAudioOn = true, hostVideoOn = true, memberAudioOn = true, memberVideoOn = true;
  };
  // The room the next joins are given (the chat client keeps the processes between meetings).
  void setRoom(const std::string& room, RoomSetting setting);

  // Participant `i` asks to join; runs until it is in the meeting (-2001 "inMeeting", then -13011).
  bool join(int i, int timeoutMs = 20000);
  bool joinAll(int timeoutMs = 20000);
  // A user action in participant i's meeting window (see recording_kestro_meet.cc).
  bool act(int i, const std::string& action);
  // The chat client ends participant i's meeting ("endCall", "logout"); runs until it is free.
  bool leave(int i, int timeoutMs = 15000);
  // The chat server hands the host's removal of participant i (508 from the host, "receiver" i)
  // to everyone in the room but the host, as a host's window would have it sent; the host's engine
  // asks the meeting server nothing, so no close notice reaches participant i.
  void removeByHostSignal(int i);
  // Runs until participant i is free again (a leave it made itself, or the host's end).
  bool waitFree(int i, int timeoutMs = 15000);
  // Runs until participant i's standard error holds `line`.
  bool waitForLine(int i, const std::string& line, int timeoutMs = 15000);

  const std::string& room() const { return room_; }
  // The threads participant i's process runs now; -1 when it cannot be read.
  int threadCount(int i) const;
  // The peer id the server grants participant i's screen share.
  int shareStreamOf(int i) const;
  bool inMeeting(int i) const { return joined_[size_t(i)]; }
  // Since start (ms): the "joinRoom" and the "inMeeting" of each participant; -1 never.
  int64_t joinAskedMs(int i) const { return askedMs_[size_t(i)]; }
  int64_t inMeetingMs(int i) const { return inMs_[size_t(i)]; }
  // The meeting-state texts participant i reported, in order.
  std::vector<std::string> states(int i) const;
  // What each leave of participant i reported (the engine's end-of-meeting summary of its
  // "-13012"), in order: per partner, the video packets received, the frames decoded and the
  // size last rendered.
  struct PartnerSummary {
    int id = 0;
    int64_t videoPackets = 0, decodedFrames = 0;
    int renderWidth = 0, renderHeight = 0;
  };
  std::vector<std::vector<PartnerSummary>> summaries(int i) const;
  // The commands participant i sent of `type`, in order ("-2001", "502", ...).
  std::vector<std::string> commands(int i, const std::string& type) const;

 protected:
  Json::Value initData(const Side& s) const override;
  bool afterInit(Side& s) override;
  void onPump() override;

 private:
  void route(Side& from, const CallMessage& m) override;
  int indexOf(const Side& s) const;
  Json::Value joinData(int i) const;
  Json::Value signal(int cmd, Json::Value data) const;
  void toOthers(int from, const Json::Value& message);
  void toAll(const Json::Value& message);
  // A resServerRequest with `data` for `request`.
  void answer(Side& to, const CallMessage& request, const Json::Value& data);
  void ping();

  std::string serverJson_;
  Json::Value engineConfig_;
  std::string room_;
  bool debugLog_ = false;
  RoomSetting setting_;
  std::vector<bool> joined_;
  std::vector<int> audio_;  // each participant's microphone in the room's list (1 on, 0 off)
  std::vector<int64_t> askedMs_, inMs_;
  std::vector<bool> free_;  // the last meeting state a participant reported was "free"
  int64_t lastPingMs_ = 0;
  int chatActions_ = 0;
  std::map<int, int> shares_;  // share stream id -> its owner's index, while it presents
};

}  // namespace testing_support
