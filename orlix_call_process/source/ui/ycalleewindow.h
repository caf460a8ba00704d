// The small frameless window that rings for an incoming call: who calls, the ringtone, accept
// (with or without camera), reject and dismiss; after an unanswered end it shows the end status
// for a while and hides. The owning call window drives it; the user's decision goes to the
// event callback. GUI thread only.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <memory>
#include <string>

#include "orlix_call_process/source/ui/control/avatarloader.h"
#include "orlix_call_process/source/ycall/common/ycommontypes.h"

class QGridLayout;
class YAvatar;
class QPushButton;
class QStackedWidget;
class QTimer;

namespace rora_call {

class CallSoundPlayer;
class QPushButtonEx;
class YBanner;
class YButton;
class YMissingDevicePopup;
class YUiEventCallback;

class YCalleeWindow : public QMainWindow {
  Q_OBJECT
 public:
  // `sounds` null: the process-wide call sounds.
  YCalleeWindow(YUiEventCallback* callback, QWidget* parent, CallSoundPlayer* sounds = nullptr);
  ~YCalleeWindow() override;

  // Where a window of `callType` goes on a screen of `screen` size with `available` geometry.
  static QRect geometryFor(int callType, QSize screen, QRect available);

  void showCall(int callType);
  void updateCalleeIncomingCallState();
  void updateCalleeConnectingState();
  void updateIncallState();
  void updateLocalInfo(std::shared_ptr<YCallUserInfo> user);
  void updatePartnerInfo(std::shared_ptr<YCallUserInfo> user);
  void updatePartnerAliasName(const std::string& alias);
  void checkMissingDevice(int code);
  void keepShowStatus(int statusId, int durationMs);
  void updateLanguage();

  QWidget* contentWidget() const { return contentWidget_; }
  QGridLayout* contentLayout() const;
  QLabel* statusLabel() const { return statusLabel_; }
  QLabel* infoLabel() const { return infoLabel_; }

  // Read by tests: the controls of the current showing (null when not built).
  bool isShown() const { return shown_; }
  YButton* endButton() const { return endButton_; }
  YButton* acceptAudioButton() const { return acceptAudioButton_; }
  YButton* acceptVideoButton() const { return acceptVideoButton_; }
  QPushButton* cameraOffAcceptButton() const { return cameraOffAcceptButton_; }
  QPushButtonEx* closeButton() const { return closeButton_; }
  ::YAvatar* avatar() const;
  YMissingDevicePopup* missingDevicePopup() const { return missingDevicePopup_.get(); }
  QPixmap backgroundPicture() const { return background_; }
  bool keepShowTimerActive() const;
  QTimer* keepShowTimer() const { return keepShowTimer_.get(); }

 public slots:
  void hideCall();
  void btnAcceptClick();
  void btnAcceptVideoClick();
  void btnRejectClick();
  void _updatePartnerAvatar(QPixmap pixmap);

 signals:
  void updateLanguageSignal();
  void closeWindowSignal();

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _initGenericUi();
  void refreshInfoLabel();
  void releaseUi();
  void hideAndRelease();
  void sendCodes(int actionLog, int action);
  YButton* makeRoundButton(const QString& base, int tooltipId);
  void disableAcceptControls();
  CallSoundPlayer* sounds() const;

  bool dragging_ = false;
  QPoint lastGlobalPos_;
  QPoint dragOffset_;
  QStackedWidget* central_ = nullptr;
  QLabel* backgroundLabel_ = nullptr;
  YUiEventCallback* callback_;
  CallSoundPlayer* sounds_;
  std::shared_ptr<YCallUserInfo> localUser_;
  std::shared_ptr<YCallUserInfo> partnerUser_;
  bool shown_ = false;
  int callType_ = 0;
  QPointer<QLabel> statusLabel_;
  QPointer<QLabel> infoLabel_;
  QWidget* contentWidget_ = nullptr;
  QPointer<::YAvatar> avatar_;
  QWidget* buttonBar_ = nullptr;
  QPointer<YBanner> banner_;
  std::shared_ptr<QTimer> keepShowTimer_;
  std::shared_ptr<QTimer> retiredKeepShowTimer_;  // released after the event that released it
  QPushButtonEx* closeButton_ = nullptr;
  QWidget* infoPanel_ = nullptr;
  QGridLayout* mainLayout_ = nullptr;
  YButton* endButton_ = nullptr;
  YButton* acceptAudioButton_ = nullptr;
  YButton* acceptVideoButton_ = nullptr;
  QPushButton* cameraOffAcceptButton_ = nullptr;
  std::shared_ptr<YMissingDevicePopup> missingDevicePopup_;
  int statusTextId_ = -1;
  QPixmap background_;
  int windowHeight_ = 0;
  QPointer<::AvatarLoader> avatarLoader_;
  // Lets go of the caller's picture load, if one runs: its answer reaches this window no more.
  void stopAvatarLoad();
};

}  // namespace rora_call
