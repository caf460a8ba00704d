// Microphone setting widget: the microphone list ("Default device" first), the status row, the
// input level meter and the record volume slider.
#pragma once

#include <QSlider>

#include "orlix_call_process/source/ui/control/ysettingobject.h"

class QGridLayout;
class QLabel;
class QProgressBar;
class QPropertyAnimation;

namespace rora_call {

// A slider that glides to a press on its groove instead of stepping a page.
class YDEVICE_SETTING_EXPORT YCustomSlider : public QSlider {
  Q_OBJECT
 public:
  explicit YCustomSlider(QWidget* parent = nullptr);
  // Read by tests: the glide to a pressed value.
  QPropertyAnimation* glide() const { return valueAnimation; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QPropertyAnimation* valueAnimation;
};

// The status row shared by the audio setting widgets.
struct YDeviceStatusRow {
  QWidget* widgetStatus = nullptr;
  QLabel* title = nullptr;
  QLabel* status = nullptr;
  void show(const QString& text, bool good);
};

class YDEVICE_SETTING_EXPORT YMicroSetting : public YSettingObject {
  Q_OBJECT
 public:
  explicit YMicroSetting(QWidget* parent = nullptr, YCallDevice::Ptr device = {});
  ~YMicroSetting() override;

  int countDevice() override { return static_cast<int>(devices.size()); }
  void checkMissingState() override;
  void disableFloatMode(QObject* filter) override;
  void initMenuMode() override;
  void updateRecordDevicePower();
  void updateRecordDeviceVolume();

  // Read by tests: the widget's parts and the level meter's fall.
  QComboBox* comboBox() const { return cmbMicro; }
  QProgressBar* levelBar() const { return barSoundValue; }
  QPropertyAnimation* levelFall() const { return levelAnimation; }
  YCustomSlider* volumeSlider() const { return sliderVolumeSound; }
  QLabel* statusText() const { return status.title; }
  QWidget* statusRow() const { return status.widgetStatus; }
  QWidget* levelRow() const { return soundPowerWidget; }

 public slots:
  void updateLanguage() override;
  void updateRecordDeviceVolume(int value);

 protected:
  void _changeSetting() override;
  void _updateDeviceInfo() override;

 private:
  YAudioDeviceList devices;
  QComboBox* cmbMicro;
  QProgressBar* barSoundValue;
  QPropertyAnimation* levelAnimation;
  YCustomSlider* sliderVolumeSound;
  QLabel* lblMicroDevice;
  QLabel* lblMicroVolume;
  QWidget* soundPowerWidget;
  QWidget* bottomLine;
  QWidget* widgetTittle;
  QWidget* mainWidget;
  QGridLayout* grid;
  QGridLayout* mainLayout;
  YMenuSetting* widgetMenu;
  YDeviceStatusRow status;
  bool volumeSignalEnabled = true;
};

}  // namespace rora_call
