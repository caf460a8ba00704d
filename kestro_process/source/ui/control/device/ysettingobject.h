// The meeting's device setting widgets: a list of cameras, microphones or speakers over one
// shared device record, edited in place; every edit is reported with saveNewSetting (0 the
// chosen device changed, 1 a volume changed). GUI thread only.
#pragma once

#include <QComboBox>
#include <QMetaType>
#include <QWidget>

#include <memory>

#include "kestro_process/source/kestro_common/data/ycommondata.h"
#include "orlix_call_process/source/ui/control/ydevicesettingexport.h"

class QLabel;
class QVBoxLayout;

namespace kestro_native {

using YCallDevicePtr = std::shared_ptr<YCallDevice>;
using YAudioDeviceList = rora_call::YAudioDeviceList;
using YVideoDeviceList = rora_call::YVideoDeviceList;
class YSvgButton;

class YDEVICE_SETTING_EXPORT YSettingObject : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kDeviceChanged = 0;
  static constexpr int kVolumeChanged = 1;

  explicit YSettingObject(QWidget* parent = nullptr);
  ~YSettingObject() override;

  virtual int countDevice() = 0;
  virtual void checkMissingState() = 0;

  void setDevice(YCallDevicePtr record) { device = std::move(record); }
  YCallDevicePtr deviceRecord() const { return device; }  // Read by tests.
  // Refills the list from the record; reports nothing.
  void fillDeviceMenu();
  void attachComboBox(QComboBox* combo);
  QComboBox* comboBox() const { return combo; }  // Read by tests.
  YSvgButton* statusIcon() const { return statusButton; }  // Read by tests.

 signals:
  void saveNewSetting(std::shared_ptr<kestro_native::YCallDevice> deviceInfo, int typeChange);
  void finishedFadeIn();
  void startFadeOut();

 public slots:
  virtual void updateLanguage() = 0;
  void changeSetting();

 protected:
  virtual void _changeSetting() = 0;
  virtual void _updateDeviceInfo() = 0;
  bool eventFilter(QObject* watched, QEvent* event) override;

  // The heading row (icon, title, status icon), the caption and the combo box, in `layout`.
  void buildDeviceRows(QVBoxLayout* layout, const char* icon, int titleKey, int captionKey, int captionSpacing);
  // The status icon, its tool tip and the combo box for `count` listed devices.
  void showMissingState(int count, int readyKey, int missingKey, int noDeviceKey);

  YCallDevicePtr device;
  bool reportsOn = true;
  QComboBox* combo = nullptr;
  QWidget* listWindow = nullptr;
  YSvgButton* headingIcon = nullptr;
  QLabel* title = nullptr;
  YSvgButton* statusButton = nullptr;
  QLabel* caption = nullptr;
};

QString deviceText(int key);

}  // namespace kestro_native

Q_DECLARE_METATYPE(std::shared_ptr<kestro_native::YCallDevice>)
