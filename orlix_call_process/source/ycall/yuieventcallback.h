// What the user did in a window of the call process. The root controller implements it and hands
// it to the UI manager, which gives the same pointer to every window it creates. Every operation
// is called on the GUI thread and must not block it on the engine.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "orlix_call_process/source/ycall/common/ycommontypes.h"

namespace rora_call {

struct YVideoQualityRequest {
  int partnerId = 0;
  int qualityId = 0;
};

class YUiEventCallback {
 public:
  virtual ~YUiEventCallback() = default;

  virtual void UiAnswerCallEvent(bool accept, bool audioOnly) = 0;
  // 1 when the microphone is turned off (one-to-one); the group session reads it as microphone on.
  virtual void UiMuteEvent(int value) = 0;
  virtual void UiOnOffSpeakerEvent(int value) = 0;
  virtual void UiShareScreenEvent(bool on, const std::string& sourceId, bool withSound) = 0;
  virtual void UiOnOffCameraEvent(int value) = 0;  // 1: camera on
  virtual void UiEndCallEvent() = 0;
  virtual void UiCloseEvent() = 0;
  virtual void UiIgnoreEvent() = 0;
  virtual void UiShowSettingEvent(int kind) = 0;  // 1: the device dialog, 0: a setting popup
  virtual void UiUpdateDeviceEvent(std::shared_ptr<YCallDevice> device, int kind) = 0;  // kind 1: volume
  virtual void UiClosePrecallSettingEvent(bool proceed) = 0;
  virtual void UiPrecallDialogClosedEvent(bool proceed) = 0;
  // No operation switches the call type from a camera prompt: the UI manager specifies which
  // device prompts it opens, and it opens only the microphone and speaker ones, so the device
  // prompt's camera answers are never raised.
  virtual void UiRecallEvent(std::shared_ptr<YCallUserInfo> partner, int callType) = 0;
  virtual void UiAddPartnerEvent(const std::vector<int>& userIds) = 0;
  virtual void UiMutePartner(int partnerId, int mute) = 0;
  virtual void UiRequestVideoQuality(const std::vector<YVideoQualityRequest>& requests) = 0;
  virtual void OnFinishedHide() = 0;
  virtual void sendActionLog(int code) = 0;
  virtual void sendAction(int code) = 0;
};

}  // namespace rora_call
