/*
 * Plays the chat server for a set of meeting processes: it hands out the join data, passes what
 * one process sends on to the others and keeps what each one reports. Messages from the processes
 * come in through route(), which updates the per-participant vectors; joined_ then decides who
 * gets a signal or a ping, audio_ fills the member list and free_ ends waitFree(). The calls a
 * test makes send one request and pump until the matching report is there, so signalling for the
 * other participants goes on meanwhile. The vectors share one index with side(i), and index 0 is
 * the host.
 */
#include "tests/support/call_pair/meeting_processes.h"

#include <dirent.h>

#include <cstdlib>
#include <fstream>

namespace testing_support {

namespace {
// Peer ids count up from here, so participant 2 is peer 13. shareStreamOf() adds 1000 to a peer
// id, which keeps the two ranges apart for up to 1000 participants.
constexpr int kFirstPeer = 11;
}

MeetingProcesses::MeetingProcesses(Options options)
    : CallProcesses(options), serverJson_(options.serverJson), room_(options.room), debugLog_(options.debugLog) {
  // Made once and put into every joinRoom, so all participants work with the same key.
  if (options.engineConfig.empty())
    engineConfig_ = srtpConfig();
  else
    parse(options.engineConfig, engineConfig_);
  // 0 or 1 participants still gives 2 sides, the host and one partner.
  const int count = options.participants < 2 ? 2 : options.participants;
  for (int i = 0; i < count; ++i) {
    const int peer = kFirstPeer + i;
    Side& s = i == 0 ? addSide("host", peer, "Host", false)
                     : addSide("participant" + std::to_string(i), peer, "Participant " + std::to_string(i), false);
    s.noisedId = "u-" + std::to_string(peer);
    // A data home of its own keeps each process from reading or overwriting what another one
    // stores there.
    s.env["XDG_DATA_HOME"] = s.folder;
    // Must stay the path that act() appends to, or user actions no longer reach the process.
    s.env["KESTRO_TEST_ACTIONS"] = s.folder + "/actions.txt";
    // A list shorter than the number of participants is fine: those past its end keep the files of
    // the options.
    if (size_t(i) < options.inputWavs.size()) s.inputWav = options.inputWavs[size_t(i)];
    if (size_t(i) < options.cameraY4ms.size()) s.cameraY4m = options.cameraY4ms[size_t(i)];
  }
  // Sized once, one entry per side; the methods index these without a range check. Everyone starts
  // outside the room, free and with the microphone on.
  joined_.assign(size_t(count), false);
  free_.assign(size_t(count), true);
  askedMs_.assign(size_t(count), -1);
  inMs_.assign(size_t(count), -1);
  audio_.assign(size_t(count), 1);
}

// joined_ is left alone, while signal() and ping() use the new id at once, so call this after
// everyone has left the old room.
void MeetingProcesses::setRoom(const std::string& room, RoomSetting setting) {
  room_ = room;
  setting_ = setting;
  audio_.assign(audio_.size(), 1);
}

// Linux keeps one entry per thread under /proc/PID/task; names with a leading dot are the
// directory's own "." and "..".
int MeetingProcesses::threadCount(int i) const {
  const std::string tasks = "/proc/" + std::to_string(side(i).child.pid()) + "/task";
  DIR* d = opendir(tasks.c_str());
  if (!d) return -1;
  int n = 0;
  while (const dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

// Compares addresses, so `s` has to be the side object itself; a copy gives -1.
int MeetingProcesses::indexOf(const Side& s) const {
  for (int i = 0; i < sideCount(); ++i)
    if (&side(i) == &s) return i;
  return -1;
}

Json::Value MeetingProcesses::initData(const Side& s) const {
  Json::Value d;
  d["language"] = "en";
  d["clientVersion"] = 7;
  d["osInfo"] = "linux";
  d["logPath"] = s.folder + "/meeting.log";
  d["local"]["id"] = s.noisedId;
  d["local"]["name"] = s.displayName;
  return d;
}

// Repeats the init data as an update of the local user.
bool MeetingProcesses::afterInit(Side& s) { return send(s, envelope("update", "updateLocal", initData(s))); }

// The room part is the same for everyone; only "peerId" and "host" in the call setting depend on
// `i`. The setting comes from the last setRoom(), or the defaults of RoomSetting before that.
Json::Value MeetingProcesses::joinData(int i) const {
  const Side& host = side(0);
  Json::Value owner;
  owner["peerId"] = host.userId;
  owner["id"] = host.noisedId;
  owner["name"] = host.displayName;
  Json::Value setting;
  setting["hostAudioOn"] = setting_.hostAudioOn;
  setting["hostVideoOn"] = setting_.hostVideoOn;
  setting["memberAudioOn"] = setting_.memberAudioOn;
  setting["memberVideoOn"] = setting_.memberVideoOn;
  Json::Value room;
  room["id"] = room_;
  room["name"] = "Room";
  room["startTime"] = Json::Int64(1000);
  room["timeMs"] = Json::Int64(1000);
  room["owner"] = owner;
  room["setting"] = setting;
  Json::Value callSetting;
  callSetting["peerId"] = side(i).userId;
  // The room id doubles as the session, so everyone given the same room lands in the same session.
  callSetting["session"] = room_;
  // The engine takes the host's rights from the call setting (the room's owner hosts).
  callSetting["host"] = i == 0 ? 1 : 0;
  if (debugLog_) callSetting["debugLog"] = true;
  Json::Value server;
  // serverJson_ is a single object; append() below makes it a list of one.
  parse(serverJson_, server);
  callSetting["servers"].append(server);
  callSetting["roraConfig"] = engineConfig_;
  callSetting["layout"]["gridMaxUser"] = 9;
  Json::Value data;
  data["callData"]["room"] = room;
  data["callData"]["callSetting"] = callSetting;
  return data;
}

// `data` is taken by value so the room id can be added without touching the caller's object.
Json::Value MeetingProcesses::signal(int cmd, Json::Value data) const {
  data["roomId"] = room_;
  Json::Value v;
  v["cmd"] = cmd;
  v["data"] = data;
  return envelope("recvSignal", "socketData", v);
}

// No side has index -1, so nobody is left out, the sender of the request included.
void MeetingProcesses::toAll(const Json::Value& message) { toOthers(-1, message); }

int MeetingProcesses::shareStreamOf(int i) const { return side(i).userId + 1000; }

// The request id is read from the raw request and returned unchanged, which ties the answer to its
// request. "err" is 0 in all answers: this server refuses nothing.
void MeetingProcesses::answer(Side& to, const CallMessage& request, const Json::Value& data) {
  Json::Value root;
  parse(request.text, root);
  Json::Value a;
  a["type"] = "resServerRequest";
  a["err"] = 0;
  a["reqId"] = root["reqId"];
  a["data"] = data;
  send(to, a);
}

// Only those in the room are reached, so a caller that takes somebody out must send first and
// clear joined_ afterwards if that one is to hear of it.
void MeetingProcesses::toOthers(int from, const Json::Value& message) {
  for (int i = 0; i < sideCount(); ++i)
    if (i != from && joined_[size_t(i)]) send(side(i), message);
}

bool MeetingProcesses::join(int i, int timeoutMs) {
  askedMs_[size_t(i)] = sinceStartMs();
  if (!send(side(i), envelope("request", "joinRoom", joinData(i)))) {
    error_ = side(i).name + ": cannot send joinRoom";
    return false;
  }
  const bool in = runUntil(i, [](const CallMessage& m) { return m.type == "localRequest" && m.command == "-13011"; },
                           timeoutMs)
                      .has_value();
  // The report alone is not enough: route() must also have seen this participant's 502, with no
  // leave, "free" or "interrupt" after it.
  if (!in || !joined_[size_t(i)]) {
    error_ = side(i).name + ": not in the meeting";
    return false;
  }
  return true;
}

// One after the other, and the timeout holds for each: 3 participants at 20000 ms may take up to a
// minute. The first failure stops it, with error_ naming the participant.
bool MeetingProcesses::joinAll(int timeoutMs) {
  for (int i = 0; i < sideCount(); ++i)
    if (!join(i, timeoutMs)) return false;
  return true;
}

bool MeetingProcesses::act(int i, const std::string& action) {
  std::ofstream out(side(i).folder + "/actions.txt", std::ios::app);
  out << action << "\n";
  return bool(out);
}

void MeetingProcesses::removeByHostSignal(int i) {
  Json::Value kick;
  kick["id"] = side(0).userId;
  kick["receiver"] = side(i).userId;
  // Sent while joined_ is still true, as toOthers() would otherwise skip the one being removed.
  toOthers(0, signal(508, kick));
  joined_[size_t(i)] = false;
}

// free_ starts as true, so this returns at once for a participant that has not reported any state
// yet.
bool MeetingProcesses::waitFree(int i, int timeoutMs) {
  // Already free (it may have come while another participant was waited for).
  if (free_[size_t(i)]) return true;
  const bool free = runUntil(i,
                             [](const CallMessage& m) {
                               return m.type == "localRequest" && m.command == "-2001" &&
                                      m.data["state"].asString() == "free";
                             },
                             timeoutMs)
                        .has_value();
  if (!free) error_ = side(i).name + ": not free";
  return free;
}

bool MeetingProcesses::leave(int i, int timeoutMs) {
  Json::Value end;
  end["reason"] = "logout";
  end["roomId"] = room_;
  if (!send(side(i), envelope("request", "endCall", end))) return false;
  return waitFree(i, timeoutMs);
}

// Reads the whole file again each round and looks for `line` as a part of the text, so output from
// before the call counts too. Pumping between the looks keeps pings and relayed signals going.
bool MeetingProcesses::waitForLine(int i, const std::string& line, int timeoutMs) {
  const int64_t end = nowMs() + timeoutMs;
  while (readText(side(i).stderrPath()).find(line) == std::string::npos) {
    if (nowMs() > end || !pumpOnce(20)) {
      error_ = side(i).name + ": no \"" + line + "\"";
      return false;
    }
  }
  return true;
}

// Covers all messages kept for this side, so the states of earlier meetings come first.
std::vector<std::string> MeetingProcesses::states(int i) const {
  std::vector<std::string> out;
  for (const auto& m : side(i).messages)
    if (m.type == "localRequest" && m.command == "-2001") out.push_back(m.data["state"].asString());
  return out;
}

std::vector<std::vector<MeetingProcesses::PartnerSummary>> MeetingProcesses::summaries(int i) const {
  std::vector<std::vector<PartnerSummary>> out;
  for (const auto& m : side(i).messages) {
    if (m.type != "localRequest" || m.command != "-13012") continue;
    Json::Value summary;
    // The summary is JSON inside a string and needs a parse of its own. Fields that are missing
    // read as 0, and a summary without "Partners" adds an empty list, so the outer list still has
    // one entry per report.
    parse(m.data["log"].asString(), summary);
    std::vector<PartnerSummary> partners;
    for (const Json::Value& p : summary["Partners"]) {
      PartnerSummary ps;
      ps.id = p["Id"].asInt();
      ps.videoPackets = p["Video"]["VidRxTotalPkt"].asInt64();
      ps.decodedFrames = p["Video"]["VidDecodedPkt"].asInt64();
      ps.renderWidth = p["Video"]["RenderWidth"].asInt();
      ps.renderHeight = p["Video"]["RenderHeight"].asInt();
      partners.push_back(ps);
    }
    out.push_back(partners);
  }
  return out;
}

std::vector<std::string> MeetingProcesses::commands(int i, const std::string& type) const {
  std::vector<std::string> out;
  for (const auto& m : side(i).messages)
    if (m.type == type) out.push_back(m.command);
  return out;
}

void MeetingProcesses::ping() {
  Json::Value d;
  d["id"] = room_;
  d["uTimeMs"] = Json::UInt64(nowMs());
  d["startTimePing"] = Json::UInt64(nowMs());
  d["listPeer"] = Json::Value(Json::arrayValue);
  for (int i = 0; i < sideCount(); ++i) {
    if (!joined_[size_t(i)]) continue;
    Json::Value p;
    p["id"] = side(i).userId;
    p["userId"] = side(i).noisedId;
    p["name"] = side(i).displayName;
    p["audio"] = audio_[size_t(i)];
    // Camera state is not tracked here, so every participant is listed with video 1; 2 marks a
    // share below.
    p["video"] = 1;
    p["isOwner"] = i == 0;
    d["listPeer"].append(p);
  }
  // A share is listed beside its owner under the same "userId": if participant 1 presents, the
  // list has ids 12 and 1012, both for "u-12".
  for (const auto& [stream, owner] : shares_) {
    Json::Value p;
    p["id"] = stream;
    p["userId"] = side(owner).noisedId;
    p["name"] = side(owner).displayName;
    p["audio"] = 0;
    p["video"] = 2;
    p["isOwner"] = false;
    d["listPeer"].append(p);
  }
  const Json::Value message = envelope("recvSignal", "pingData", d);
  for (int i = 0; i < sideCount(); ++i)
    if (joined_[size_t(i)]) send(side(i), message);
}

void MeetingProcesses::onPump() {
  if (nowMs() - lastPingMs_ < 1000) return;
  // Counted from this ping, so after a long gap one ping goes out and not a burst of late ones.
  lastPingMs_ = nowMs();
  ping();
}

// State reports (-2001) only update the records; server requests are answered or passed on by
// command number, and a number without a branch is ignored.
void MeetingProcesses::route(Side& from, const CallMessage& m) {
  const int index = indexOf(from);
  if (index < 0) return;
  if (m.type == "localRequest" && m.command == "-2001") {
    const std::string state = m.data["state"].asString();
    free_[size_t(index)] = state == "free";
    if (state == "inMeeting") {
      // The time of the message itself; a later meeting overwrites it.
      inMs_[size_t(index)] = m.atMs;
    } else if (state == "free" || state == "interrupt") {
      // An "interrupt" also stops signals and pings to this participant, but only "free" satisfies
      // waitFree().
      joined_[size_t(index)] = false;
    }
    return;
  }
  if (m.type != "serverRequest") return;
  const int command = std::atoi(m.command.c_str());
  const Json::Value& d = m.data;
  if (command == 502) {
    // In the room: the others hear of it, and it hears of the others.
    Json::Value joiner;
    joiner["id"] = from.userId;
    joiner["name"] = d["name"];
    joiner["avatar"] = d["avatar"];
    joiner["audio"] = d["audio"];
    joiner["video"] = d["video"];
    joiner["isOwner"] = d["isOwner"];
    // With three participants and number 2 joining last, 0 and 1 each get one 502 about it, and
    // the loop below sends it two, one for each of them.
    toOthers(index, signal(502, joiner));
    joined_[size_t(index)] = true;
    // Without "audio" in the request the earlier value stays.
    if (d.isMember("audio")) audio_[size_t(index)] = d["audio"].asInt() != 0 ? 1 : 0;
    for (int i = 0; i < sideCount(); ++i) {
      if (i == index || !joined_[size_t(i)]) continue;
      Json::Value other;
      other["id"] = side(i).userId;
      other["name"] = side(i).displayName;
      other["audio"] = audio_[size_t(i)];
      other["video"] = 1;
      other["isOwner"] = i == 0;
      send(from, signal(502, other));
    }
  } else if (command == 2072) {
    // A share is asked for: granted under a stream id of its own, in the meeting's session.
    answer(from, m, [&] {
      Json::Value data;
      data["callSetting"]["peerId"] = shareStreamOf(index);
      return data;
    }());
  } else if (command == 516) {
    // Answered in every case, also when the check below then ignores the request.
    answer(from, m, Json::Value(Json::objectValue));
    const int stream = d["peerId"].asInt();
    // Only the sender's own stream counts, and shares_ keeps a repeated status 1 from announcing
    // it twice.
    if (d["status"].asInt() == 1 && stream == shareStreamOf(index) && !shares_.count(stream)) {
      // The share stream joins the room as a member of its own, presenting.
      shares_[stream] = index;
      Json::Value clone;
      clone["id"] = stream;
      clone["name"] = from.displayName;
      clone["audio"] = 0;
      clone["video"] = 2;
      clone["isOwner"] = false;
      Json::Value started;
      started["id"] = stream;
      started["status"] = 2;
      // Membership first, then the start of the share, so the 510 names a stream the room already
      // knows; the end of a share below goes in the reverse order.
      toAll(signal(502, clone));
      toAll(signal(510, started));
    }
  } else if (command == 2069 && d["peerId"].asInt() != from.userId) {
    // A share stream leaves (once; a repeated leave of a gone stream changes nothing); its owner
    // stays.
    const int stream = d["peerId"].asInt();
    if (!shares_.erase(stream)) return;
    Json::Value stopped;
    stopped["id"] = stream;
    stopped["status"] = 0;
    Json::Value left;
    left["id"] = stream;
    left["name"] = from.displayName;
    toAll(signal(510, stopped));
    toAll(signal(504, left));
  } else if (command == 2069) {
    joined_[size_t(index)] = false;
    Json::Value left;
    left["id"] = from.userId;
    left["name"] = from.displayName;
    toOthers(index, signal(504, left));
  } else if (command == 2068) {
    // Only the sender is taken out here; the others stay in the room until they report "free" or
    // leave themselves.
    joined_[size_t(index)] = false;
    Json::Value ended;
    ended["id"] = from.userId;
    toOthers(index, signal(505, ended));
  } else if (command == 552) {
    // A chat message: the server confirms it to the sender and hands it to everyone else.
    const Json::Value& sent = d["msg"];
    ++chatActions_;
    Json::Value msg;
    msg["fromId"] = from.noisedId;
    msg["dName"] = from.displayName;
    // The first message gets 9001; the counter runs on across rooms, so ids do not repeat.
    msg["msgId"] = Json::UInt64(9000 + chatActions_);
    msg["clientMsgId"] = sent["clientMsgId"];
    msg["ts"] = std::to_string(sent["clientMsgId"].asUInt64());
    msg["toIds"] = Json::Value(Json::arrayValue);
    msg["actionId"] = chatActions_;
    Json::Value text;
    text["text"] = sent["data"]["text"];
    // The text travels as JSON inside a string, not as a nested object.
    msg["data"] = compact(text);
    Json::Value data;
    data["roomId"] = room_;
    data["actionId"] = chatActions_;
    data["msg"] = msg;
    // The sender gets the data as the answer to its request; the others get the same data below as
    // a 552 of their own.
    answer(from, m, data);
    Json::Value relayed;
    relayed["type"] = "resLocalRequest";
    relayed["command"] = 552;
    relayed["data"] = data;
    toOthers(index, relayed);
  } else if (command == 508) {
    // The host removes a participant: the server tells everyone else in the room, the removed one
    // too, which then leaves by itself.
    Json::Value kick;
    kick["id"] = from.userId;
    kick["receiver"] = d["receiver"];
    // Must come before joined_ is cleared below, or the removed participant would not be told.
    toOthers(index, signal(508, kick));
    for (int i = 0; i < sideCount(); ++i)
      if (side(i).userId == d["receiver"].asInt()) joined_[size_t(i)] = false;
  } else if (command == 506) {
    // The host mutes a participant: the server tells everyone else in the room.
    const int receiver = d["receiver"].asInt();
    Json::Value mute;
    mute["id"] = from.userId;
    mute["receiver"] = receiver;
    mute["mute"] = d["isMute"];
    mute["subCmd"] = d["subCmd"];
    toOthers(index, signal(506, mute));
    // Only a mute changes the list at once; after an unmute the entry waits for the participant's
    // own 503.
    for (int i = 0; i < sideCount(); ++i)
      if (side(i).userId == receiver && mute["mute"].asBool()) audio_[size_t(i)] = 0;
  } else if (command == 503) {
    // A participant's own microphone (subCmd 2) or camera (subCmd 1) state: the room's list
    // follows the microphone's.
    if (d["subCmd"].asInt() == 2) audio_[size_t(index)] = d["isMute"].asBool() ? 0 : 1;
  }
}

}  // namespace testing_support
