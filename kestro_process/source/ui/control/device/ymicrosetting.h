// The microphone setting widget: the microphone list ("Default device" first) and the level meter.
#pragma once

#include <memory>

#include "kestro_process/source/ui/control/device/ysettingobject.h"

class QProgressBar;
class QPropertyAnimation;

namespace kestro_native {

class YDEVICE_SETTING_EXPORT YMicroSetting : public YSettingObject {
  Q_OBJECT

 public:
  explicit YMicroSetting(QWidget* parent = nullptr, std::shared_ptr<YCallDevice> device = {});
  ~YMicroSetting() override;

  int countDevice() override { return static_cast<int>(micros.size()); }
  void checkMissingState() override;
  // The meter rises to the record's level at once and falls to it over 150 ms.
  void updateRecordDevicePower();

  QProgressBar* levelBar() const { return level; }  // Read by tests.
  QWidget* meter() const { return meterContainer; }  // Read by tests.
  QPropertyAnimation* levelAnimation() const { return animation.get(); }  // Read by tests.

 public slots:
  void updateLanguage() override;
  void updateRecordDeviceVolume(int value);

 protected:
  void _changeSetting() override;
  void _updateDeviceInfo() override;

 private:
  void initUI();

  QVBoxLayout* mainLayout = nullptr;
  QWidget* meterContainer = nullptr;
  QProgressBar* background = nullptr;
  QProgressBar* level = nullptr;
  YAudioDeviceList micros;
  std::shared_ptr<QPropertyAnimation> animation;
};


}  // namespace kestro_native
