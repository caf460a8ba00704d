/*
 * Plays the chat server for one call between two child processes. The constructor prepares the
 * configurations and adds both sides, placeCall() sends makeCall to the caller, and route() then
 * turns one side's signals into the messages that side or its partner is sent. In a normal call
 * the signals come as 401, 416, 407, 402 and 408, then 409 or 406 at the end. placeCall() waits
 * for acked_, which route() sets on 408, while endCall() looks for the 406 summaries in the
 * message lists.
 */
#include "tests/support/call_pair/two_process_call.h"

#include <chrono>
#include <cstdlib>

namespace testing_support {

TwoProcessCall::TwoProcessCall(Options options)
    : CallProcesses(options), serverJson_(options.serverJson), video_(options.video), forwardEnd_(options.forwardEnd) {
  if (options.engineConfig.empty())
    engineConfig_ = srtpConfig();  // a fresh key per call, shared by both sides through the server
  else
    parse(options.engineConfig, engineConfig_);
  // Copied only after engineConfig_ is complete, so that a fresh key reaches the callee too.
  calleeEngineConfig_ = engineConfig_;
  if (!options.settings.empty()) parse(options.settings, settings_);
  Json::Value calleeOwn;
  // Replaces whole top-level members without merging inside them: {"a":1,"b":2} with a callee's
  // own {"b":3} gives the callee {"a":1,"b":3}. Text that does not parse, or is not an object,
  // leaves both sides with the same configuration.
  if (!options.calleeEngineConfig.empty() && parse(options.calleeEngineConfig, calleeOwn) && calleeOwn.isObject())
    for (const std::string& key : calleeOwn.getMemberNames()) calleeEngineConfig_[key] = calleeOwn[key];
  // The order matters: the other methods take side(0) as the caller and side(1) as the callee.
  addSide("caller", 50, "Caller", false);
  addSide("callee", 77, "Callee", true).inputWav = options.calleeInputWav;
}

bool TwoProcessCall::placeCall(int timeoutMs) {
  Side& caller = side(0);
  Json::Value partner;
  partner["userId"] = side(1).userId;
  partner["id"] = side(1).noisedId;
  partner["name"] = "Callee";
  Json::Value data;
  data["type"] = video_ ? 3 : 1;
  data["partner"].append(partner);
  // Both clocks are read before the request goes out, so times measured from the dial include
  // sending it.
  dialMs_ = sinceStartMs();
  dialUs_ = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
  if (!send(caller, (envelope("request", "makeCall", data)))) {
    error_ = "cannot send makeCall";
    return false;
  }
  const int64_t end = nowMs() + timeoutMs;
  // Starts behind the messages already received, so that an older "show" response is not taken for
  // a refusal of this dial.
  size_t seen = caller.messages.size();
  while (!acked_) {
    for (; seen < caller.messages.size(); ++seen) {
      const CallMessage& m = caller.messages[seen];
      // A refusal ends the wait at once with the caller's own error number. The messages are
      // looked at before the deadline, so a refusal that has arrived is reported as such and not
      // as a timeout.
      if (m.type == "response" && m.command == "show" && m.data["error"].asInt() != 0) {
        error_ = "the caller refused makeCall: error " + std::to_string(m.data["error"].asInt()) + " \"" +
                 m.data["extendData"].asString() + "\"";
        return false;
      }
    }
    if (nowMs() > end) {
      error_ = "the call was not answered and acknowledged in time";
      return false;
    }
    if (!pumpOnce(20)) {
      error_ = "a process ended during the set-up";
      return false;
    }
  }
  return true;
}

void TwoProcessCall::route(Side& from, const CallMessage& m) {
  const bool fromCaller = &from == &side(0);
  Side& other = fromCaller ? side(1) : side(0);
  if (m.type != "sendSignal") return;
  // A command that is not a number gives 0, which matches no branch. A signal from the side that
  // does not normally send it, such as 401 from the callee, is dropped in the same way.
  const int signal = std::atoi(m.command.c_str());
  const Json::Value& d = m.data;
  Json::Value server;
  parse(serverJson_, server);
  if (fromCaller && signal == 401) {
    // The caller chooses the call's number and the session name follows from it: 12 gives "S12".
    // Signal 416 uses both for the callee, so 401 has to come first.
    callId_ = d["callId"].asInt();
    session_ = "S" + std::to_string(callId_);
    Json::Value r;
    r["status"] = 0;
    r["id"] = callId_;
    r["fromId"] = side(0).userId;
    r["toId"] = side(1).userId;
    r["sessId"] = session_;
    r["servers"].append(server);
    r["video"]["enable"] = video_ ? 1 : 0;
    r["rora_config"] = engineConfig_;
    if (settings_.isObject()) r["settings"] = settings_;
    send(from, (envelope("recvSignal", 401, r)));
  } else if (fromCaller && signal == 416) {
    // The caller gets an empty reply to its 416 first; then its codec, extendData and addresses
    // travel to the callee as the incoming call.
    send(from, (envelope("recvSignal", 416, Json::Value(Json::objectValue))));
    Json::Value params;
    params["id"] = callId_;
    params["platform"] = 2;
    params["sessId"] = session_;
    params["Dname"] = "Caller";
    params["servers"].append(server);
    params["extendData"] = d["extendData"];
    params["codec"] = d["codec"];
    params["rtpIP"] = d["rtpAddress"];
    params["rtcpIP"] = d["rtcpAddress"];
    params["video"]["enable"] = video_ ? 1 : 0;
    // The one place where the sides' configurations can differ: the caller was given engineConfig_
    // in the reply to 401.
    params["rora_config"] = calleeEngineConfig_;
    if (settings_.isObject()) params["settings"] = settings_;
    Json::Value inner;
    inner["status"] = 0;
    inner["uidFrom"] = std::to_string(side(0).userId);
    inner["uidTo"] = std::to_string(side(1).userId);
    inner["ts"] = Json::Int64(nowMs());
    inner["uidN"] = side(0).noisedId;
    inner["params"] = compact(params);
    Json::Value root = control("request", inner);
    root["data"]["inCallStatus"] = "a";
    send(other, root);
  } else if (!fromCaller && signal == 407) {
    Json::Value inner;
    inner["callId"] = d["callId"];
    send(other, (control("ring_ring", inner)));
  } else if (!fromCaller && signal == 402) {
    answeredMs_ = m.atMs;
    Json::Value params;
    params["codec"] = d["codec"];
    params["extendData"] = d["extendData"];
    params["platform"] = 2;
    Json::Value inner;
    inner["callId"] = d["callId"];
    inner["status"] = d["status"];
    inner["params"] = compact(params);
    send(other, (control("answer", inner)));
  } else if (fromCaller && signal == 408) {
    Json::Value inner;
    inner["callId"] = d["callId"];
    send(other, (control("answer_ack", inner)));
    acked_ = true;
  } else if (signal == 409 || signal == 406) {
    // The first side to end tells the partner (its summary ends the call for the server too).
    if (forwardEnd_ && !from.ended && !other.ended) {
      Json::Value inner;
      inner["callId"] = d["callId"];
      inner["status"] = 0;
      send(other, (control("end_call", inner)));
    }
    // Set after the test above, so end_call goes across at most once: the caller's 409 is
    // forwarded, its later 406 finds from.ended set, and the callee's own 406 finds other.ended
    // set.
    from.ended = true;
  } else if (signal == 405) {
    Json::Value inner;
    inner["callId"] = d["callId"];
    send(other, (control("cancel", inner)));
  }
}

bool TwoProcessCall::endCall(int i, int timeoutMs) {
  // Only messages from here on count, so a summary that came in before this call does not satisfy
  // it.
  const size_t from[2] = {side(0).messages.size(), side(1).messages.size()};
  Json::Value empty(Json::objectValue);
  if (!send(side(i), (envelope("request", "endCall", empty)))) return false;
  auto summarised = [&](int k) {
    const auto& list = side(k).messages;
    for (size_t j = from[k]; j < list.size(); ++j)
      if (list[j].type == "sendSignal" && list[j].command == "406") return true;
    return false;
  };
  const int64_t end = nowMs() + timeoutMs;
  // Pumping also stops when a process is gone. The check below still decides by the messages, so a
  // side that sent its summary and then exited counts as ended properly.
  while (!(summarised(0) && summarised(1)) && nowMs() < end)
    if (!pumpOnce(10)) break;
  for (int k = 0; k < 2; ++k)
    if (!summarised(k)) {
      error_ = side(k).name + ": no end-of-call summary";
      return false;
    }
  return true;
}

}  // namespace testing_support
