// The camera setting widget: the camera list (the chosen camera first) over a mirrored preview of
// the local camera.
#pragma once

#include <memory>

#include "kestro_process/source/ui/control/device/ysettingobject.h"
#include "platform/media/video_frame.h"

namespace kestro_native {

class RenderWidgetCallback;
class RenderWidgetWrapper;

class YDEVICE_SETTING_EXPORT YCameraSetting : public YSettingObject {
  Q_OBJECT

 public:
  // `source` wraps the local tile's renderer, whose frames the preview shows; `cameraOff` starts
  // the preview on its camera-off image; the int is not used.
  YCameraSetting(RenderWidgetCallback* callback, std::shared_ptr<RenderWidgetWrapper> source, bool cameraOff, int,
                 QWidget* parent, std::shared_ptr<YCallDevice> device);
  ~YCameraSetting() override;

  int countDevice() override { return static_cast<int>(cameras.size()); }
  void checkMissingState() override;
  void renderFrame(const webrtc::VideoFrame& frame);
  void setShowDefaultImage(bool on);
  void repaintPreviewWidget();

 public slots:
  void updateLanguage() override;

 protected:
  void _changeSetting() override;
  void _updateDeviceInfo() override;

 private:
  void initUI();

  QVBoxLayout* mainLayout = nullptr;
  std::shared_ptr<RenderWidgetWrapper> previewWrapper;
  YVideoDeviceList cameras;
};

// The local-camera preview of the setting widget and the camera menu: a mirrored view at `size`
// on the frames of `source`, its camera-off image the white camera icon.
std::shared_ptr<RenderWidgetWrapper> makeCameraPreview(QWidget* parent, RenderWidgetCallback* callback,
                                                       const std::shared_ptr<RenderWidgetWrapper>& source,
                                                       QSize size);

}  // namespace kestro_native
