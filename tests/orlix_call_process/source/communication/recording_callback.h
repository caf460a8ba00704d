// A YMessageDeserializer::Callback that records every call: the operation's name and its
// record (or texts).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <json/json.h>

#include "orlix_call_process/source/communication/ymessagedeseralizer.h"

namespace testsupport {

struct RecordedCall {
  std::string name;
  std::shared_ptr<void> record;
  std::vector<std::string> texts;
  bool flag = false;

  template <class T>
  std::shared_ptr<T> as() const { return std::static_pointer_cast<T>(record); }
};

class RecordingCallback : public rora_call::YMessageDeserializer::Callback {
 public:
  std::vector<RecordedCall> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& c : calls()) out.push_back(c.name);
    return out;
  }
  void clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }
  bool waitForCount(size_t n, int ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return calls_.size() >= n; });
  }

#define REC0(op) void op() override { add(#op, nullptr); }
#define REC1(op, T) void op(std::shared_ptr<rora_call::T> r) override { add(#op, r); }
  REC0(cmdHide)
  REC0(cmdExit)
  void cmdCheckDevice(std::shared_ptr<rora_call::YMakeCallInfo> r, bool b) override {
    add("cmdCheckDevice", r, {}, b);
  }
  REC1(cmdMakeCall, YMakeCallInfo)
  REC0(cmdEndCall)
  REC0(cmdGetListDevice)
  REC1(onRequestCallResponse, YRequestCallResponseInfo)
  REC0(onYRtpResponse)
  REC1(onIncomingCall, YIncomingCallInfo)
  REC1(onRinging, YRingingInfo)
  REC1(onAnswer, YAnswerInfo)
  REC1(onOnOffCamera, OnoffCamMicInfo)
  REC1(onMuteAudio, OnoffCamMicInfo)
  REC1(onShareScreen, OnoffSharescreenInfo)
  REC1(onAnswerAck, YAnswerAckInfo)
  REC1(onCancel, YCancelInfo)
  REC1(onEndCall, YEndCallInfo)
  REC1(onInit, YInitInfo)
  REC1(onUpdateLocal, YCallUserInfo)
  void recvUpdateLang(std::string language) override { add("recvUpdateLang", nullptr, {language}); }
  REC1(onUpdateListDevice, YCallDevice)
  void onAdvancedOptions(const Json::Value& data) override {
    add("onAdvancedOptions", nullptr, {Json::FastWriter().write(data)});
  }
  void onAliasName(const std::string& noiseId, const std::string& alias) override {
    add("onAliasName", nullptr, {noiseId, alias});
  }
  REC1(onGroupCallResponse, YGroupReqCallRespInfo)
  REC1(onGroupCreateCallResponse, YGroupReqCreateCallRespInfo)
  REC1(OnReceiveIncomingGroupCall, YGroupIncomingCallInfo)
  REC1(OnReceiveGroupRingRing, YGroupRingingInfo)
  REC1(OnReceiveGroupAnswer, YGroupAnswerInfo)
  REC1(OnReceiveGroupCancel, YGroupCancelInfo)
  REC1(OnReceiveGroupEndcall, YGroupEndCallInfo)
  REC1(OnReceiveResponseAddUser, YGroupAddUserInternal)
  REC1(OnReceiveAddUsersInfo, YGroupAddUsersInfo)
  REC1(OnReceiveResponseAnswerCall, YGroupResponseAnswerInfo)
  REC1(OnReceiveResponseRingring, YGroupResponseRingringInfo)
  REC1(OnReceiveResponsePing, YGroupResponsePing)
  REC1(OnReceiveBroadcast, YGroupBroadcast)
  REC1(OnReceiveConfig, YGroupBroadcastConfig)
  REC1(onGroupShareScreenResponse, YGroupResponseShareScreen)
#undef REC0
#undef REC1

 private:
  void add(const char* name, std::shared_ptr<void> record, std::vector<std::string> texts = {},
           bool flag = false) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({name, std::move(record), std::move(texts), flag});
    cv_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<RecordedCall> calls_;
};

}  // namespace testsupport
