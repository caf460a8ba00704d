// Reader of the chat client's messages: one decrypted JSON text becomes one record handed to
// the root controller through Callback, on the pipe receive thread.
#pragma once

#include <memory>
#include <string>

#include <json/value.h>

#include "orlix_call_process/source/ycall/common/ycommontypes.h"

namespace rora_call {

class YMessageDeserializer {
 public:
  class Callback {
   public:
    virtual ~Callback() = default;
    virtual void cmdHide() = 0;
    virtual void cmdExit() = 0;
    virtual void cmdCheckDevice(std::shared_ptr<YMakeCallInfo> info, bool fromRequest) = 0;
    virtual void cmdMakeCall(std::shared_ptr<YMakeCallInfo> info) = 0;
    virtual void cmdEndCall() = 0;
    virtual void cmdGetListDevice() = 0;
    virtual void onRequestCallResponse(std::shared_ptr<YRequestCallResponseInfo> info) = 0;
    virtual void onYRtpResponse() = 0;
    virtual void onIncomingCall(std::shared_ptr<YIncomingCallInfo> info) = 0;
    virtual void onRinging(std::shared_ptr<YRingingInfo> info) = 0;
    virtual void onAnswer(std::shared_ptr<YAnswerInfo> info) = 0;
    virtual void onOnOffCamera(std::shared_ptr<OnoffCamMicInfo> info) = 0;
    virtual void onMuteAudio(std::shared_ptr<OnoffCamMicInfo> info) = 0;
    virtual void onShareScreen(std::shared_ptr<OnoffSharescreenInfo> info) = 0;
    virtual void onAnswerAck(std::shared_ptr<YAnswerAckInfo> info) = 0;
    virtual void onCancel(std::shared_ptr<YCancelInfo> info) = 0;
    virtual void onEndCall(std::shared_ptr<YEndCallInfo> info) = 0;
    virtual void onInit(std::shared_ptr<YInitInfo> info) = 0;
    virtual void onUpdateLocal(std::shared_ptr<YCallUserInfo> info) = 0;
    virtual void recvUpdateLang(std::string language) = 0;
    virtual void onUpdateListDevice(std::shared_ptr<YCallDevice> devices) = 0;
    virtual void onAdvancedOptions(const Json::Value& data) = 0;
    virtual void onAliasName(const std::string& noiseId, const std::string& aliasName) = 0;
    virtual void onGroupCallResponse(std::shared_ptr<YGroupReqCallRespInfo> info) = 0;
    virtual void onGroupCreateCallResponse(std::shared_ptr<YGroupReqCreateCallRespInfo> info) = 0;
    virtual void OnReceiveIncomingGroupCall(std::shared_ptr<YGroupIncomingCallInfo> info) = 0;
    virtual void OnReceiveGroupRingRing(std::shared_ptr<YGroupRingingInfo> info) = 0;
    virtual void OnReceiveGroupAnswer(std::shared_ptr<YGroupAnswerInfo> info) = 0;
    virtual void OnReceiveGroupCancel(std::shared_ptr<YGroupCancelInfo> info) = 0;
    virtual void OnReceiveGroupEndcall(std::shared_ptr<YGroupEndCallInfo> info) = 0;
    virtual void OnReceiveResponseAddUser(std::shared_ptr<YGroupAddUserInternal> info) = 0;
    virtual void OnReceiveAddUsersInfo(std::shared_ptr<YGroupAddUsersInfo> info) = 0;
    virtual void OnReceiveResponseAnswerCall(std::shared_ptr<YGroupResponseAnswerInfo> info) = 0;
    virtual void OnReceiveResponseRingring(std::shared_ptr<YGroupResponseRingringInfo> info) = 0;
    virtual void OnReceiveResponsePing(std::shared_ptr<YGroupResponsePing> info) = 0;
    virtual void OnReceiveBroadcast(std::shared_ptr<YGroupBroadcast> info) = 0;
    virtual void OnReceiveConfig(std::shared_ptr<YGroupBroadcastConfig> info) = 0;
    virtual void onGroupShareScreenResponse(std::shared_ptr<YGroupResponseShareScreen> info) = 0;
  };

  explicit YMessageDeserializer(Callback* callback) : callback_(callback) {}

  // Parses one message and calls at most one operation ("init" calls onInit, then
  // onAdvancedOptions). Throws JsonConversionError for a value that cannot be converted; the
  // message then reaches no callback.
  void parse(const std::string& text);

 private:
  void _parseRequest(const Json::Value& root);
  void _parseUpdate(const Json::Value& root);
  void _parseResponse(const Json::Value& root);
  void _parseControl(const Json::Value& root);
  void _parseRecvSignal(int command, const Json::Value& data);

  std::shared_ptr<YRequestCallResponseInfo> _readRequestCallResponse(const Json::Value& data);
  bool _readIncomingCall(const Json::Value& envelopeData, const Json::Value& inner);

  // Group half (ymessagedeseralizercallgroup).
  bool _parseGroupControl(const std::string& act, const Json::Value& envelopeData,
                          const Json::Value& inner);
  void _parseGroupResponse(const Json::Value& data);
  bool _parseGroupSignal(int command, const Json::Value& data);
  void _parse450ResponseDetail(const Json::Value& params, YGroupReqCallRespInfo& info);

  Callback* callback_;
};

// Reading helpers shared by both halves.
namespace deser {
// A member taken as text: a string as it is, null or missing as "", other scalars converted;
// an object or array throws JsonConversionError.
std::string asText(const Json::Value& member);
// True exactly when the member is an integer equal to 1.
bool equalsOne(const char* key, const Json::Value& object);
// A map member value as an int: null 0, boolean 0 or 1, a number in the 32-bit range;
// anything else throws JsonConversionError.
int mapValueToInt(const Json::Value& value);
}  // namespace deser

}  // namespace rora_call
