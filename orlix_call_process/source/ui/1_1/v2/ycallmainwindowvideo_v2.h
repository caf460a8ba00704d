// The window of a one-to-one call, set up for audio (window type 1) or video calls (type 3): the
// call's progress with its texts and sounds, the call bar, the local and partner video views, the
// end of a call, and the user's actions reported to the event callback. For an incoming call the
// incoming-call window rings first. GUI thread, except the frame entry points, which engine
// threads call; they reach the views under the window's frame lock.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QRegion>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orlix_call_process/source/ui/control/debuglabel.h"
#include "orlix_call_process/source/ui/1_1/v2/ycallvideowindowinterface.h"
#include "orlix_call_process/source/ui/1_1/ycallminimainwindow.h"
#include "orlix_call_process/source/ui/control/avatarloader.h"
#include "orlix_call_process/source/ui/control/tip.h"
#include "orlix_call_process/source/ui/control/yactionitem.h"
#include "orlix_call_process/source/ui/control/ycamerasetting.h"
#include "orlix_call_process/source/ui/control/ybutton.h"
#include "orlix_call_process/source/ui/control/yeffect.h"
#include "orlix_call_process/source/ui/control/ymenusetting.h"
#include "orlix_call_process/source/ui/control/ymicrosetting.h"
#include "orlix_call_process/source/ui/control/ymissingdevicepopup.h"
#include "orlix_call_process/source/ui/control/yspeakersetting.h"

class QFrame;
class QGridLayout;
class QPropertyAnimation;
class QScreen;
class QTimer;
class Tip;
class YAvatar;
class YEffectRunRing;

namespace rora_call {

class CallSoundPlayer;
class RenderWidgetWrapper;
class YBanner;
class YMissingDevicePopup;
class YActionItem;
class YCalleeWindow;
class YMenuSetting;
class YMicroSetting;
class YSettingObject;
class YSpeakerSetting;
class YCallMiniMainWindow;
class YUiEventCallback;

class YCallMainWindowVideo_v2 : public QMainWindow, public YCallVideoWindowInterface {
  Q_OBJECT
 public:
  // `sounds` null: the process-wide call sounds.
  YCallMainWindowVideo_v2(RenderWidgetCallback* renderCallback, YUiEventCallback* eventCallback, QWidget* parent,
                          CallSoundPlayer* sounds = nullptr);
  ~YCallMainWindowVideo_v2() override;

  // The window's size and place on an available area `available` with title bar height `titleBar`.
  static QRect windowGeometryFor(int windowType, QRect available, int titleBar);
  // Where a window of `size` goes in the available area (whose origin is not added).
  static QPoint windowPositionFor(QSize size, QRect available, int titleBar);
  static QString timerText(int seconds);
  static QString qualityStyle(int level);

  // YCallVideoWindowInterface
  void setWindowType(int type) override;
  bool isVisible() const override { return QMainWindow::isVisible(); }
  void setUserRole(bool role) override;
  void showCall() override;
  void translateUi() override;
  void showSettingMenu(std::shared_ptr<YSettingMenuConfig> config) override;
  void updateDialingState() override;
  void updateDialSuccessState() override;
  void updateCheckingState() override;
  void updateCallerRingRingState() override;
  void updateCallerConnectingState() override;
  void updateCalleeIncomingCallState() override;
  void updateCalleeConnectingState() override;
  void updateIncallState() override;
  void updateEndingState() override;
  void Video_updateLocalInfo(std::shared_ptr<YCallUserInfo> user) override;
  void Video_updatePartnerInfo(std::shared_ptr<YCallUserInfo> user) override;
  void updatePartnerAliasName(const std::string& aliasName) override;
  void updateCallQuality(int level) override;
  void updateLocalCameraState(bool on) override;
  void updatePartnerCameraState(bool on, std::shared_ptr<OnoffCamMicInfo> info) override;
  void updatePartnerMicState(bool micOn) override;
  void updatePartnerShareScreenState(bool sharing) override;
  void updateCallStats(std::shared_ptr<YCallStatInfo> stats) override;
  void updateDeviceSetting(std::shared_ptr<YCallDevice> device, int kind) override;
  void onDeviceStateChange(int code) override;
  void keepShowStatus(int statusTextId, int durationMs) override;
  void showLoadingStatus(int code) override;
  void hideLoadingStatus() override;
  void setRenderType(int renderType) override;
  void updateUiOption(std::shared_ptr<YShowCallSetting> option) override;
  void showDeviceChangedTip() override;
  void updateLocalViewSize(QSize size) override;
  void updatePartnerViewSize(QSize size) override;
  void updateRecordDevicePower() override;
  void updatePlayoutDevicePower() override;
  void updateRecordDeviceVolume() override;
  void updatePlayoutDeviceVolume() override;
  void showMicOffReminder() override;
  void showSpeakerOffReminder() override;
  void renderLocalFrame(const webrtc::VideoFrame& frame) override;
  void renderLocalFrameBuffer(const RawVideoFrame& frame) override;
  void renderPartnerFrame(int handle, const webrtc::VideoFrame& frame) override;

  // Read by tests: state and the controls of the current call (null when not built).
  int phase() const { return phase_; }
  bool isShown() const { return shown_; }
  int statusTextId() const { return statusTextId_; }
  bool splitView() const { return splitView_; }
  YCalleeWindow* calleeWindow() const { return callee_.get(); }
  QLabel* statusLabel() const { return statusLabel_; }
  QLabel* nameLabel() const { return nameLabel_; }
  QLabel* timerLabel() const { return timerLabel_; }
  QLabel* localStatusText() const { return localStatusText_; }
  QWidget* localStatusBar() const { return localStatus_; }
  QWidget* header() const { return header_; }
  QWidget* mainArea() const { return mainArea_; }
  QWidget* afterCallBar() const { return afterCallBar_; }
  YButton* micButton() const { return micButton_; }
  YButton* cameraButton() const { return cameraButton_; }
  YButton* endCallButton() const { return endCallButton_; }
  YButton* shareButton() const { return shareButton_; }
  YButton* splitButton() const { return splitButton_; }
  YButton* settingButton() const { return settingButton_; }
  YButton* collapseButton() const { return collapseButton_; }
  bool fullScreenMode() const { return fullScreen_; }
  QPropertyAnimation* collapseAnimation() const { return collapseAnimation_.get(); }
  YButton* debugButton() const { return debugButton_; }
  DebugLabel* debugLabel() const { return debugLabel_; }
  YButton* recallButton() const { return recallButton_; }
  YButton* closeButton() const { return closeButton_; }
  YBanner* banner() const { return banner_; }
  YMissingDevicePopup* missingDevicePopup() const { return missingDevicePopup_.get(); }
  std::shared_ptr<RenderWidgetWrapper> localView();
  std::shared_ptr<RenderWidgetWrapper> partnerView();
  bool keepShowTimerActive() const;
  YEffectRunRing* ringEffect() const { return ring_; }
  YButton* cameraDropUp() const { return cameraDropUp_; }
  YButton* micDropUp() const { return micDropUp_; }
  YMenuSetting* callBarMenu() const { return menu_; }
  YActionItem* fullScreenRow() const { return fullScreenRow_; }
  YActionItem* splitRow() const { return splitRow_; }
  YActionItem* settingRow() const { return settingRow_; }
  YActionItem* shareRow() const { return shareRow_; }
  YMicroSetting* microSetting() const { return microSetting_; }
  YSpeakerSetting* speakerSetting() const { return speakerSetting_; }
  YCameraSetting* cameraSetting() const { return cameraSetting_; }
  std::shared_ptr<YCallDevice> deviceRecord() const { return device_; }
  bool precallMenu() const { return precallMenu_; }
  Tip* settingTip() const { return tip_; }
  QTimer* settingTipTimer() const { return tipTimer_.get(); }
  bool sharingScreen() const { return sharingScreen_; }
  bool shareSound() const { return shareSound_; }
  QString sharedScreenName() const { return sharedScreenName_; }
  QFrame* shareBorder() const { return border_; }
  YCallMiniMainWindow* miniWindow() const { return miniWindow_; }
  // The screen a share shows: the last one of the application's list.
  static QScreen* screenToShare();
  // The screen called `name` ("THE_MISTERIOUS_SCREEN" also matches a screen without a name), or null.
  static QScreen* screenNamed(const QString& name);
  // The border's mask over a screen of `size`: the rectangle minus its 3-pixel inset.
  static QRegion borderMask(QSize size);

 public slots:
  void hideCall() override;
  void btnSettingClick();
  void vidBtnCameraClick();
  // Called by name only (a slot of the window's meta-object); no control is connected to it.
  void vidBtnVolumeClick();
  void vidBtnEndcallClick();
  void vidBtnRecallClick();
  void vidBtnMicClick();
  void vidBtnShareScreenClick();
  void vidBtnMoreClick();
  void vidBtnSplitScreenClick();
  void vidBtnHideLocalClick();
  void vidBtnExpandScreenClick();
  void _updateLocalAvatar(QPixmap pixmap);
  void _updatePartnerAvatar(QPixmap pixmap);
  void _increaseTimeIncall();
  void _toogleDebug();
  void _updateSettingInfo(rora_call::YCallDevice::Ptr device, int kind);
  void _hideSettingTip();
  void _hideSettingTipAndOpenDevcSetting();
  void _updateSettingTip();
  void _showNomalWindowCall();
  void _showMiniWindowCall();
  void _miniWindowEndcallClicked();
  void _miniWindowShareScreenClicked();
  void _miniWindowMaximizeClicked();
  void _changeGeometryScreenBorder();
  void _screenRemoved(QScreen* screen);
  void _screenAdded(QScreen* screen);
  void closeMenuSettingPrecall(int result);
  void _resetMenuSetting();
  // Called by name only (a slot of the window's meta-object); no signal is connected to it.
  void _platformHideCall();
  // Called by name only (a slot of the window's meta-object); no signal is connected to it.
  void _platformShowCall();

 signals:
  void updateLanguageSignal();
  void closeWindowSignal();
  void focusOutSignal();
  void mousePressSignal(QPoint position);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;

 public:
  // The call's 1920 x 1920 background: rgb(26,26,26), the avatar (when it has a size) cut to the
  // square and blurred, then darkened.
  static QPixmap buildBackgroundPicture(const QPixmap& avatar);
  // The middle part of `square` scaled to cover `size`.
  static QPixmap coverPicture(const QPixmap& square, const QSize& size);
  // Call-bar items that fit in `barWidth`: the first two (centre group, more button) always
  // count; returns the index of the first further item that does not fit, or the item count.
  static size_t fittingCallBarItems(const std::vector<int>& widths, int barWidth);
  // Read by tests: the call bar's more button.
  YButton* moreButton() const { return moreButton_; }

 private:
  void rebuildBackground();
  void dropRing();
  void buildCallBarMenu();
  void cameraDropUpClick();
  void micDropUpClick();
  void showDropUpSetting(YSettingObject* widget, YButton* anchor, int mode);
  // The drop-up's half of opening its setting popup; true when the popup was opened.
  bool openDropUp(YButton* dropUp, YSettingObject* widget, int mode);
  void speakerOptionClicked();
  YCameraSetting* makeCameraSetting();
  void updateBannerMargins();
  // Creates the banner once, with its action codes going to the chat client.
  void ensureBanner();
  void startShare();
  void stopShare();
  int confirmShare();
  void restoreWindow();
  void connectSharedScreen(QScreen* screen);
  void dropScreenConnections();
  // Closes the border and forgets the shared screen.
  void dropShareBorder();
  void setShareTexts(int textId);
  void showScreenLostNotice();
  QString partnerDisplayName() const;
  void setStatus(int textId);
  void refreshStatusLabel();
  void refreshNames();
  void refreshMicIndicators();
  void placeDebugButton();
  void updateCameraButton();
  void _initGenericUi();
  void _initVideoGeneric();
  void buildCallBar();
  void buildMainArea();
  void prepareCallLayout();
  void layoutLocalView();
  // Moves the status label into the partner area's status holder (bottom) or back into the status column.
  void placeStatusLabel(bool inHolder);
  void layoutPartnerView();
  void placeStatusArea();
  void fitCallBarItems();
  void showEndView();
  void showAfterCallBar();
  void showLocalStatus(int textId, int restartMs, bool showIcon);
  void startPushToTalk();
  void endPushToTalk();
  void _resetUi();
  void report(const std::function<void(YUiEventCallback*)>& fn);
  void sendActionLog(int code);
  CallSoundPlayer* sounds() const;
  std::shared_ptr<RenderWidgetWrapper> makeView(int type);

  RenderWidgetCallback* renderCallback_;
  YUiEventCallback* eventCallback_;
  CallSoundPlayer* sounds_;
  std::shared_ptr<YCalleeWindow> callee_;

  int windowType_ = 3;
  bool userRole_ = true;
  int phase_ = 0;
  int statusTextId_ = -1;
  bool shown_ = false;
  bool sharingScreen_ = false;
  bool partnerMicOn_ = true;
  bool partnerCameraOn_ = true;
  bool partnerSharing_ = false;
  bool fullScreen_ = false;
  bool splitView_ = false;
  int renderType_ = 0;
  int qualityLevel_ = 0;
  int callSeconds_ = 0;
  bool precallMenu_ = false;
  bool spaceUnmuted_ = false;
  bool speakerOn_ = true;
  YShowCallSetting uiOption_;
  bool hasSavedFlags_ = false;
  Qt::WindowFlags savedFlags_;
  std::shared_ptr<YCallUserInfo> localUser_;
  std::shared_ptr<YCallUserInfo> partnerUser_;
  std::shared_ptr<YCallDevice> device_;
  QPixmap partnerAvatar_;
  QPixmap backgroundPicture_;
  // The picture loads of the call on show.
  std::vector<QPointer<AvatarLoader>> avatarLoaders_;

  // Per call.
  QPointer<QLabel> backgroundLabel_;
  QPointer<QWidget> mainArea_;
  QGridLayout* mainGrid_ = nullptr;
  QPointer<QWidget> localArea_;
  QPointer<QWidget> partnerArea_;
  QPointer<QWidget> statusArea_;
  QPointer<QWidget> statusColumn_;
  QPointer<QWidget> statusHolder_;  // takes the status label in split view before the call
  QPointer<::YAvatar> avatar_;
  QPointer<QLabel> nameLabel_;
  QPointer<QLabel> statusLabel_;
  QPointer<QWidget> localStatus_;
  QPointer<QLabel> localStatusIcon_;
  QPointer<QLabel> localStatusText_;
  QPointer<QWidget> header_;
  QPointer<QLabel> timerLabel_;
  QPointer<QWidget> callBar_;
  QPointer<QWidget> afterCallBar_;
  QPointer<QLabel> localNameLabel_;
  QPointer<QLabel> partnerNameLabel_;
  QPointer<QWidget> localNameBar_;
  QPointer<QWidget> partnerNameBar_;
  QPointer<QLabel> localMicOff_;
  QPointer<QLabel> partnerMicOff_;
  QPointer<YButton> micButton_;
  QPointer<YButton> cameraButton_;
  QPointer<YButton> endCallButton_;
  QPointer<YButton> shareButton_;
  QPointer<YButton> splitButton_;
  QPointer<YButton> settingButton_;
  QPointer<YButton> moreButton_;
  QPointer<YButton> collapseButton_;
  std::shared_ptr<QPropertyAnimation> collapseAnimation_;
  // Widgets that give way when the window is narrow, in order (centre group and more button first).
  std::vector<QPointer<QWidget>> callBarItems_;
  QPointer<YButton> debugButton_;
  QPointer<YButton> recallButton_;
  QPointer<YButton> closeButton_;
  QPointer<YBanner> banner_;
  std::shared_ptr<YMissingDevicePopup> missingDevicePopup_;
  QPointer<DebugLabel> debugLabel_;
  std::shared_ptr<QTimer> incallTimer_;
  std::shared_ptr<QTimer> keepShowTimer_;
  std::shared_ptr<QTimer> reminderTimer_;
  QPointer<YEffectRunRing> ring_;
  QPointer<YButton> cameraDropUp_;
  QPointer<YButton> micDropUp_;
  QPointer<YMenuSetting> menu_;
  QPointer<YActionItem> fullScreenRow_;
  QPointer<YActionItem> splitRow_;
  QPointer<YActionItem> settingRow_;
  QPointer<YActionItem> shareRow_;
  QPointer<YActionItem> addMemberRow_;
  QPointer<YMicroSetting> microSetting_;
  QPointer<YSpeakerSetting> speakerSetting_;
  bool speakerHosted_ = false;
  QPointer<Tip> tip_;
  std::shared_ptr<QTimer> tipTimer_;
  bool shareSound_ = false;
  QString sharedScreenName_;
  QPointer<QFrame> border_;
  std::vector<QMetaObject::Connection> screenConnections_;

  // Read by the frame path on engine threads.
  std::mutex frameMutex_;
  std::shared_ptr<RenderWidgetWrapper> localView_;
  std::shared_ptr<RenderWidgetWrapper> partnerView_;
  QPointer<YCameraSetting> cameraSetting_;
  QPointer<YCallMiniMainWindow> miniWindow_;
};

}  // namespace rora_call
