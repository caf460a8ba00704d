// Camera setting widget: the camera list (the camera in use first), the status row and a small
// mirrored live preview of the local camera.
#pragma once

#include <memory>

#include "orlix_call_process/source/ui/control/ymicrosetting.h"
#include "platform/media/video_frame.h"

class QGridLayout;
class QLabel;

namespace rora_call {

class RenderWidgetCallback;
class RenderWidgetWrapper;

class YDEVICE_SETTING_EXPORT YCameraSetting : public YSettingObject {
  Q_OBJECT
 public:
  // `source` holds the view whose frames the preview mirrors (may be empty: the preview then
  // takes the frames given to renderFrame itself). Every render type gives the painter view.
  YCameraSetting(RenderWidgetCallback* callback, std::shared_ptr<RenderWidgetWrapper> source,
                 bool showDefaultImage, int renderType, QWidget* parent, YCallDevice::Ptr device);
  ~YCameraSetting() override;

  int countDevice() override { return static_cast<int>(devices.size()); }
  void checkMissingState() override;
  void disableFloatMode(QObject* filter) override;
  void initMenuMode() override;
  // Any thread: the frame goes to the preview, which copies it under its own lock.
  void renderFrame(int id, const webrtc::VideoFrame& frame);
  void repaintWidget();
  void setShowDefaultImage(bool on);

  // Read by tests: the widget's parts and the preview view.
  QComboBox* comboBox() const { return cmbCamera; }
  QWidget* previewArea() const { return previewWidget; }
  RenderWidgetWrapper* previewView() const { return preview.get(); }
  QLabel* statusText() const { return status.title; }
  QLabel* statusIcon() const { return status.status; }
  QWidget* statusRow() const { return status.widgetStatus; }
  QWidget* titleRow() const { return widgetTittle; }
  QWidget* bottomRule() const { return bottomLine; }

 public slots:
  void updateLanguage() override;

 protected:
  void _changeSetting() override;
  void _updateDeviceInfo() override;

 private:
  void sizePreview(int width, int height);

  std::shared_ptr<RenderWidgetWrapper> preview;
  YVideoDeviceList devices;
  QGridLayout* gridLayout;
  QGridLayout* mainLayout;
  YMenuSetting* widgetMenu;
  QWidget* bottomLine;
  QWidget* widgetTittle;
  YDeviceStatusRow status;
  QLabel* lblCameraDevice;
  QComboBox* cmbCamera;
  QWidget* previewWidget;
};

}  // namespace rora_call
