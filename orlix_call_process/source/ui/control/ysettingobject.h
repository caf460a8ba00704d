// Common base of the camera, microphone and speaker setting widgets: the floating popup next to
// an anchor button (placement, fades, the still-out check) and the dialog presentation. GUI
// thread only.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QMetaType>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "orlix_call_process/source/ui/control/ydevicesettingexport.h"
#include "orlix_call_process/source/ycall/common/ycommontypes.h"

class QIcon;
class QTimer;

Q_DECLARE_METATYPE(rora_call::YCallDevice::Ptr)

namespace rora_call {

class YActionItem;
class YMenuSetting;

class YDEVICE_SETTING_EXPORT YSettingObject : public QWidget {
  Q_OBJECT
 public:
  // `saveNewSetting` codes.
  static constexpr int kVolumeChanged = 1;
  static constexpr int kMicrophoneChanged = 2;
  static constexpr int kSpeakerChanged = 3;
  static constexpr int kCameraChanged = 4;

  explicit YSettingObject(QWidget* parent);
  ~YSettingObject() override;

  virtual int countDevice() = 0;
  virtual void disableFloatMode(QObject* filter);
  virtual void checkMissingState() = 0;
  // Replaces the device combo box with a menu of rows; one-way.
  virtual void initMenuMode() = 0;

  void setDeviceComboBox(QComboBox* combo);
  void showFloating(QWidget* anchor, int anchorPosition);
  void setAnchorButton(QAbstractButton* button) { anchorButton = button; }
  void attachTo(YSettingObject* host);
  void fillDeviceMenu();
  void enterMenuMode(YMenuSetting* menu);
  void moveToAnchor();
  bool hasFocusInside() const;

  // Read by tests: the presentation, the device menu and its chosen row, the fade and the still-out check.
  bool isFloatMode() const { return floatMode; }
  bool isMenuMode() const { return menuMode; }
  YMenuSetting* deviceMenu() const { return menu; }
  int chosenRow() const { return chosenIndex; }
  bool isFadingOut() const { return fadingOut; }
  QTimer* stillOutTimer() const { return checkTimer.get(); }
  YCallDevice::Ptr deviceRecord() const { return device; }

 signals:
  void saveNewSetting(rora_call::YCallDevice::Ptr deviceInfo, int typeChange);
  void finishedFadeIn();
  void startFadeOut();
  void boudingDialogReArrage();

 public slots:
  virtual void updateLanguage() = 0;
  void changeSetting();
  void timerOutCount();
  void checkStillOut();
  void checkMousePress(QPoint pos);
  void fadeIn();
  void fadeOut();

 protected:
  virtual void _changeSetting() = 0;
  virtual void _updateDeviceInfo() = 0;

  // Appends a menu row with a leading spacing of 15; a row with `choice` >= 0 chooses that row
  // when pressed.
  YActionItem* addMenuRow(const QIcon& icon, int textId, int choice = -1);
  YActionItem* addMenuRow(const QIcon& icon, const std::string& text, int choice = -1);
  void addMenuHeader(const char* icon, int textId);
  // A disabled row, such as "No device found".
  void addDisabledMenuRow(int textId);
  // The rows of an audio device menu: the header, then "No device found" for an empty list, or
  // every device of `all` and the default-device row (row n) when a device is chosen. Returns
  // the listed devices; `chosenIndex` is the checked row.
  YAudioDeviceList fillAudioMenu(const char* headerIcon, int headerText, int noDeviceText,
                                 int defaultText, const std::shared_ptr<YAudioDevice>& chosen,
                                 const YAudioDeviceList& all, bool autoChoice);
  // The row choice: nothing for the row already chosen, else apply it and move the check icon.
  void chooseMenuRow(int index);

  bool eventFilter(QObject* watched, QEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;

  bool ready = true;
  bool floatMode = true;
  bool fadingOut = false;
  std::shared_ptr<QTimer> checkTimer;
  QPointer<QWidget> anchor;
  QComboBox* deviceCombo = nullptr;
  QWidget* comboPopup = nullptr;
  int anchorPosition = 0;
  QPointer<QAbstractButton> anchorButton;
  YMenuSetting* menu = nullptr;
  bool menuMode = false;
  int chosenIndex = -1;
  YSettingObject* attachedChild = nullptr;
  YSettingObject* container = nullptr;
  YCallDevice::Ptr device;
};

// Top-left corner of a popup of size `size` placed by `anchorPosition` against an anchor whose
// global centre is `centre` and whose width is `anchorWidth`.
// The icon of the chosen menu row.
QIcon chosenRowIcon();

QPoint settingAnchorPoint(QPoint centre, int anchorWidth, QSize size, int anchorPosition);

}  // namespace rora_call
