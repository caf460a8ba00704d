// Device settings dialog: the camera, microphone and speaker setting widgets in a scroll area,
// those with a device problem first, and "Start call"/"Cancel" for the check before a call.
// GUI thread only.
#pragma once

#include <QDialog>
#include <QMetaObject>
#include <QPointer>

#include <vector>

#include "orlix_call_process/source/ui/control/ysettingobject.h"

class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class VerticalScrollbar;

namespace rora_call {

class YMicroSetting;
class YSpeakerSetting;

class YDeviceSetting2 : public QDialog {
  Q_OBJECT
 public:
  explicit YDeviceSetting2(QWidget* parent = nullptr);
  ~YDeviceSetting2() override;

  // The process-wide dialog, created without a parent on first use.
  static YDeviceSetting2* instance();

  // `camera` is the camera setting widget; it is required when `showCamera` is true.
  void showSettings(YSettingObject* camera, YMicroSetting* micro, YSpeakerSetting* speaker,
                    bool withAccept, bool showCamera, QWidget* anchor);
  void updateAcceptButton();
  void addConnection(QMetaObject::Connection connection) { connections.push_back(connection); }
  void disconnectAll();

  // Read by tests: the dialog's buttons.
  QPushButton* acceptButton() const { return btnAccept; }
  QPushButton* cancelButton() const { return btnCancel; }
  // The hosted widgets in row order.
  std::vector<QWidget*> rows() const;

 signals:
  void saveNewSetting(rora_call::YCallDevice::Ptr deviceInfo, int changeType);

 public slots:
  void updateLanguage();
  void diableAcceptButton(bool disable);
  void reArrange();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setFormTexts();
  void dropConnections();
  void host(YSettingObject* widget);

  // The owners delete the hosted widgets; the dialog must never reach a deleted one.
  QPointer<YSettingObject> cameraSetting;
  QPointer<YMicroSetting> microSetting;
  QPointer<YSpeakerSetting> speakerSetting;
  bool showCamera = false;
  bool withAccept = false;
  std::vector<QMetaObject::Connection> connections;
  QWidget* mainWidget;
  QScrollArea* scrollArea;
  VerticalScrollbar* scrollBar;
  QWidget* gradientWidget;
  QLabel* lblTittle;
  QPushButton* btnExit;
  QGridLayout* gridLayout;
  QPushButton* btnCancel;
  QPushButton* btnAccept;
};

}  // namespace rora_call
