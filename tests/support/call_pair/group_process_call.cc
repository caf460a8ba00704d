/*
 * Plays the chat server for a group call between one host (side 0) and its members. placeCall()
 * sends the host's makeCall and then pumps the pipes until each member has an answer time.
 * Meanwhile route() carries the set-up forward: the host's 12433 fixes the call id and session,
 * its 12434 sends out the invitations, and a member's 12436 records the answer. These steps share
 * callId_, session_ and answeredMs_, so their order matters. Pings are answered from the last
 * state each side reported, and leave() waits for a side's end-of-call log.
 */
#include "tests/support/call_pair/group_process_call.h"

#include <cstdlib>

namespace testing_support {

GroupProcessCall::GroupProcessCall(Options options)
    : CallProcesses(options), serverJson_(options.serverJson), video_(options.video), debugLog_(options.debugLog) {
  // One engine configuration is settled here and handed to all sides through callSetting(); a
  // fresh one made per message would give them different keys.
  if (options.engineConfig.empty())
    engineConfig_ = srtpConfig();
  else
    parse(options.engineConfig, engineConfig_);
  // A call needs the host and at least one member, so a count of 0 or 1 becomes 2.
  const int members = options.members < 2 ? 2 : options.members;
  for (int i = 0; i < members; ++i) {
    // Side 0 is the host and does not answer by itself; the others do. Member 2, for example, gets
    // the name "member2" and user id 202.
    Side& s = i == 0 ? addSide("host", 50, "Host", false)
                     : addSide("member" + std::to_string(i), 200 + i, "Member " + std::to_string(i), true);
    // A list shorter than the member count is fine: the remaining sides keep an empty path, which
    // means the common file of the options.
    if (size_t(i) < options.inputWavs.size()) s.inputWav = options.inputWavs[size_t(i)];
    if (size_t(i) < options.cameraY4ms.size()) s.cameraY4m = options.cameraY4ms[size_t(i)];
  }
  // The three lists are indexed like the sides. -1 stands for "not answered", since 0 is a
  // possible time.
  answeredMs_.assign(size_t(members), -1);
  pingStates_.assign(size_t(members), Json::Value(Json::objectValue));
  pingAnswers_.assign(size_t(members), 0);
}

// Compares addresses, not ids, so it needs the very object that side() returns; a copy gives -1.
int GroupProcessCall::indexOf(const Side& s) const {
  for (int i = 0; i < sideCount(); ++i)
    if (&side(i) == &s) return i;
  return -1;
}

// Needs session_, which route() sets on the host's 12433. The host's reply and the invitations
// both use this, so all sides get the same session, server and configuration.
Json::Value GroupProcessCall::callSetting() const {
  Json::Value setting;
  setting["session"] = session_;
  Json::Value server;
  parse(serverJson_, server);
  setting["servers"].append(server);
  setting["roraConfig"] = engineConfig_;
  if (debugLog_) setting["showDebugInfo"] = 1;
  return setting;
}

// Lists the whole group, including the host and the member that receives it.
Json::Value GroupProcessCall::partnerInfo() const {
  Json::Value list(Json::arrayValue);
  for (int i = 0; i < sideCount(); ++i) {
    Json::Value p;
    p["userId"] = side(i).userId;
    p["id"] = side(i).noisedId;
    p["name"] = side(i).displayName;
    list.append(p);
  }
  return list;
}

bool GroupProcessCall::placeCall(int timeoutMs) {
  Side& host = side(0);
  Json::Value data;
  data["type"] = video_ ? 6 : 5;
  data["groupInfo"]["name"] = "Team";
  data["groupInfo"]["id"] = "g-team";
  data["groupInfo"]["maxUsers"] = 9;
  for (int i = 1; i < sideCount(); ++i) {
    Json::Value p;
    p["id"] = side(i).noisedId;
    p["name"] = side(i).displayName;
    data["partner"].append(p);
  }
  // Same clock as CallMessage::atMs, so an entry of answeredMs_ minus this is the time that member
  // took to answer.
  dialMs_ = sinceStartMs();
  if (!send(host, envelope("request", "makeCall", data))) {
    error_ = "cannot send makeCall";
    return false;
  }
  const int64_t end = nowMs() + timeoutMs;
  // Kept across passes, so each host message is checked once for a refusal, which ends the wait
  // without using up the timeout.
  size_t seen = 0;
  for (;;) {
    for (; seen < host.messages.size(); ++seen) {
      const CallMessage& m = host.messages[seen];
      if (m.type == "response" && m.command == "show" && m.data["error"].asInt() != 0) {
        error_ = "the host refused makeCall: error " + std::to_string(m.data["error"].asInt());
        return false;
      }
    }
    bool all = true;
    // Tested before the deadline, so an answer that came in during the last pass still counts.
    for (int i = 1; i < sideCount(); ++i) all = all && answeredMs_[size_t(i)] >= 0;
    if (all) return true;
    if (nowMs() > end) {
      error_ = "not every member answered in time";
      return false;
    }
    if (!pumpOnce(20)) {
      error_ = "a process ended during the set-up";
      return false;
    }
  }
}

void GroupProcessCall::route(Side& from, const CallMessage& m) {
  if (m.type != "sendSignal") return;
  // Text that is not a number gives 0, which matches no branch and is ignored.
  const int signal = std::atoi(m.command.c_str());
  const Json::Value& d = m.data;
  const int index = indexOf(from);
  if (index == 0 && signal == 12433) {
    // The host chooses the call id. With id 7 the session becomes "G7"; both must be set before
    // callSetting() is called below.
    callId_ = d["callId"].asInt();
    session_ = "G" + std::to_string(callId_);
    Json::Value params;
    params["status"] = 0;
    params["callId"] = callId_;
    params["groupId"] = groupId_;
    params["maxUsers"] = 9;
    params["ts"] = std::to_string(nowMs());
    for (int i = 1; i < sideCount(); ++i) {
      params["noise"][side(i).noisedId] = side(i).userId;
      params["toId"].append(side(i).userId);
    }
    params["callSetting"] = callSetting();
    Json::Value r;
    r["hostCall"] = from.userId;
    // The parameters travel as JSON text inside the JSON message, not as a nested object.
    r["params"] = compact(params);
    send(from, envelope("recvSignal", 12433, r));
  } else if (index == 0 && signal == 12434) {
    Json::Value created;
    created["status"] = 0;
    created["hostCall"] = from.userId;
    created["id"] = callId_;
    created["groupId"] = groupId_;
    created["interval"] = 1000;
    Json::Value r;
    r["params"] = compact(created);
    send(from, envelope("recvSignal", 12434, r));
    // Members are invited once the host has sent 12434, by which time its 12433 has set the call
    // id and session they are given.
    for (int i = 1; i < sideCount(); ++i) {
      Json::Value inner;
      inner["id"] = callId_;
      inner["hostCall"] = std::to_string(from.userId);
      inner["fromId"] = std::to_string(from.userId);
      inner["receiverId"] = std::to_string(side(i).userId);
      inner["groupId"] = std::to_string(groupId_);
      inner["interval"] = 1000;
      inner["ts"] = Json::Int64(nowMs());
      inner["maxUsers"] = 9;
      inner["callType"] = video_ ? 1 : 0;
      inner["callSetting"] = callSetting();
      inner["groupName"] = "Team";
      inner["partnerInfo"] = partnerInfo();
      Json::Value root = control("group_request", inner);
      root["data"]["inCallStatus"] = "a";
      send(side(i), root);
    }
  } else if (index > 0 && signal == 12439) {
    Json::Value inner;
    inner["id"] = callId_;
    inner["fromId"] = from.userId;
    send(side(0), control("group_ring_ring", inner));
  } else if (index > 0 && signal == 12436) {
    // The server's answer to the member: in the call, with who is in it already.
    Json::Value params;
    params["status"] = 0;
    params["hostCall"] = side(0).userId;
    params["callId"] = callId_;
    params["ts"] = Json::Int64(nowMs());
    for (int i = 0; i < sideCount(); ++i) {
      // The host never has an answer time, so it is exempt from that test. If member 1 is in and
      // member 2 answers, member 2 is told of the host and member 1.
      if (i == index || side(i).ended || (i > 0 && answeredMs_[size_t(i)] < 0)) continue;
      Json::Value p;
      p["userId"] = side(i).userId;
      p["callState"] = 3;
      p["audioState"] = 1;
      p["videoState"] = video_ ? 1 : 0;
      params["partnerInfo"].append(p);
    }
    Json::Value r;
    r["params"] = compact(params);
    send(from, envelope("recvSignal", 12436, r));
    if (answeredMs_[size_t(index)] >= 0) return;  // a repeated answer
    // Set after the reply was built. A repeated answer gets its reply again but keeps the first
    // time and is not announced twice.
    answeredMs_[size_t(index)] = m.atMs;
    Json::Value extra;
    extra["status"] = d["status"].asInt();
    Json::Value inner;
    inner["hostCall"] = side(0).userId;
    inner["id"] = callId_;
    inner["fromId"] = from.userId;
    inner["extraData"] = compact(extra);
    inner["ts"] = Json::Int64(nowMs());
    // Members still ringing are told too; just the answering side and those that have ended are
    // left out.
    for (int i = 0; i < sideCount(); ++i)
      if (i != index && !side(i).ended) send(side(i), control("group_answer", inner));
  } else if (signal == 12097) {
    // The server's answer to a ping: the state of everyone still in the call (the invited ones too),
    // each as its last ping told it.
    if (index < 0 || from.ended) return;
    // Stored before the reply is built, so the sender's own entry already shows this ping.
    pingStates_[size_t(index)] = d;
    Json::Value params;
    params["callId"] = callId_;
    params["hostCall"] = side(0).userId;
    params["error"] = 0;
    params["partnerInfo"] = Json::Value(Json::arrayValue);
    for (int i = 0; i < sideCount(); ++i) {
      if (side(i).ended) continue;
      const Json::Value& told = pingStates_[size_t(i)];
      const bool in = i == 0 || answeredMs_[size_t(i)] >= 0;
      Json::Value p;
      p["userId"] = side(i).userId;
      // Before a side's first ping the state comes from its answer: 3 for the host or a member
      // that answered, 1 for one still invited.
      p["callState"] = told.isMember("callState") ? told["callState"].asInt() : in ? 3 : 1;
      p["audioState"] = told.isMember("audioState") ? told["audioState"].asInt() : 1;
      p["videoState"] = told.isMember("videoState") ? told["videoState"].asInt() : (video_ ? 1 : 0);
      params["partnerInfo"].append(p);
    }
    Json::Value r;
    r["data"] = compact(params);
    if (send(from, envelope("recvSignal", 12097, r))) ++pingAnswers_[size_t(index)];
  } else if (signal == 12446) {
    from.ended = true;  // its end-of-call log: the member is out of the call (also by itself)
  } else if (signal == 12438 || signal == 12437) {
    // From here on the side is missing from ping replies and announcements.
    from.ended = true;
    Json::Value inner;
    inner["hostCall"] = side(0).userId;
    inner["id"] = callId_;
    inner["fromId"] = from.userId;
    for (int i = 0; i < sideCount(); ++i)
      if (i != index && !side(i).ended) send(side(i), control("group_end_call", inner));
  }
}

bool GroupProcessCall::leave(int i, int timeoutMs) {
  auto logged = [&](size_t from) {
    const auto& list = side(i).messages;
    for (size_t j = from; j < list.size(); ++j)
      if (list[j].type == "sendSignal" && list[j].command == "12446") return true;
    return false;
  };
  // A host whose partners have all gone ends the call by itself.
  if (logged(0)) return true;
  // Nothing before this point holds the log, so the search starts with what arrives after the
  // request.
  const size_t from = side(i).messages.size();
  Json::Value empty(Json::objectValue);
  if (!send(side(i), envelope("request", "endCall", empty))) return false;
  const int64_t end = nowMs() + timeoutMs;
  // A failed pass ends the wait but not yet the verdict: the log may have arrived before the
  // process ended, so it is looked for once more below.
  while (!logged(from) && nowMs() < end)
    if (!pumpOnce(10)) break;
  if (!logged(from)) {
    error_ = side(i).name + ": no end-of-call log";
    return false;
  }
  side(i).ended = true;
  return true;
}

}  // namespace testing_support
