// The meeting window's device settings dialog: the camera, microphone and speaker setting widgets
// in a scrolling column with Save and Cancel. Edits go straight into the shared record; camera
// and microphone choices and the speaker volume are reported at once, a speaker choice on Save;
// Cancel puts back what the record held when the dialog was built and reports what it restored.
#pragma once

#include <memory>

#include "kestro_process/source/ui/control/device/ysettingobject.h"
#include "kestro_process/source/ui/kit/ymodal.h"
#include "platform/media/video_frame.h"

class QScrollArea;

class VerticalScrollbar;

namespace kestro_native {

class RenderWidgetCallback;
class RenderWidgetWrapper;
class YCameraSetting;
class YMicroSetting;
class YSpeakerSetting;
class YUiEventCallback;

class YDeviceSettingPopup : public YModal {
  Q_OBJECT

 public:
  // `localTile` is the local participant's tile renderer and `cameraOff` whether its overlay
  // shows the avatar; `tileValue` is handed to the camera widget, which ignores it.
  YDeviceSettingPopup(YCallDevicePtr device, std::shared_ptr<RenderWidgetWrapper> localTile, bool cameraOff,
                      int tileValue, RenderWidgetCallback* renderCallback, YUiEventCallback* eventCallback,
                      QWidget* parent = nullptr);
  ~YDeviceSettingPopup() override;

  void updateCurrentDevice(YCallDevicePtr record);
  // 3, 4 microphones; 7, 8 speakers; 11, 12 cameras.
  void updateDeviceList(int code);
  void renderPreviewFrame(const webrtc::VideoFrame& frame);
  void repaintPreview();
  void setCameraOn(bool on);
  void updateRecordDevicePower();
  void updatePlayoutDeviceVolume();

  YCameraSetting* cameraWidget() const { return camera; }  // Read by tests.
  YMicroSetting* microWidget() const { return micro; }  // Read by tests.
  YSpeakerSetting* speakerWidget() const { return speaker; }  // Read by tests.
  QScrollArea* scrollArea() const { return scroll; }  // Read by tests.

 signals:
  void actionClosePopup();

 public slots:
  void onSave();
  void onCancel();
  void onChangeSettingMic(std::shared_ptr<kestro_native::YCallDevice> deviceInfo, int changeType);
  void onChangeSettingCam(std::shared_ptr<kestro_native::YCallDevice> deviceInfo, int changeType);
  void onChangeSettingSpeaker(std::shared_ptr<kestro_native::YCallDevice> deviceInfo, int changeType);
  void onChangeLanguage();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyTexts();
  void report(int kind);
  void takeSnapshot();

  YCameraSetting* camera = nullptr;
  YMicroSetting* micro = nullptr;
  YSpeakerSetting* speaker = nullptr;
  QScrollArea* scroll = nullptr;
  VerticalScrollbar* overlayBar = nullptr;
  YCallDevicePtr device;
  RenderWidgetCallback* renderCallback;
  YUiEventCallback* eventCallback;
  std::shared_ptr<YVideoDevice> snapCamera;
  std::shared_ptr<YAudioDevice> snapMicro;
  std::shared_ptr<YAudioDevice> snapSpeaker;
  int snapVolume = 0;
  bool snapAutoInput = false;
  bool snapAutoOutput = false;
};

}  // namespace kestro_native
