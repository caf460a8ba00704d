// The window of a group call: one tile per participant in a paged grid or in the speaker view
// (the main user large, a thumbnail strip on the right), the bottom bar of call controls, the
// header with the call time, the in-window toast and the device banner. It lives on the GUI
// thread; the UI manager calls it there, except the frame operations, which engine threads call
// and which find their tile under the tile lock.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <QLabel>

#include "orlix_call_process/source/ui/control/renderwidget.h"
#include "orlix_call_process/source/ui/control/tip.h"
#include "orlix_call_process/source/ui/control/yavatar.h"
#include "orlix_call_process/source/ui/control/ycamerasetting.h"
#include "orlix_call_process/source/ui/control/ymenusetting.h"
#include "orlix_call_process/source/ui/control/ymicrosetting.h"
#include "orlix_call_process/source/ui/control/ymissingdevicepopup.h"
#include "orlix_call_process/source/ui/control/ysharedwindowspicker.h"
#include "orlix_call_process/source/ui/control/yspeakersetting.h"
#include "orlix_call_process/source/ui/group/partnerui.h"
#include "orlix_call_process/source/ui/ycallgroupwindowinterface.h"
#include "orlix_call_process/source/ycall/yuieventcallback.h"

// Declared at global scope because these types live outside rora_call; moved into the namespace
// below, the same lines would declare new, unrelated types such as rora_call::QLabel.
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QTimer;
class QVBoxLayout;
class YAvatar;
class Tip;

namespace rora_call {

class YActionItem;
class YBanner;
class YButton;
class YCalleeWindow;
class YCameraSetting;
class YMenuSetting;
class YMicroSetting;
class YMissingDevicePopup;
class YSharedWindowsBorder;
class YSharedWindowsPicker;
class YSpeakerSetting;

// QWidget has to stay the first base, since moc requires the QObject side of multiple inheritance
// to come first. State meant for several threads sits in atomics or behind _tileMutex; the plain
// members have no protection and belong to the GUI thread.
class YCallGroupWindow : public QWidget, public YCallGroupWindowInterface {
  Q_OBJECT
 public:
  // Runs `task` after `ms` milliseconds on the GUI thread, unless `context` is gone by then.
  using Scheduler = std::function<void(int ms, QObject* context, std::function<void()> task)>;

  YCallGroupWindow(RenderWidgetCallback* renderCallback, YUiEventCallback* uiEventCallback, QWidget* parent);
  ~YCallGroupWindow() override;

  // Tests replace the delayed calls (200 ms end call, 3000 ms tile removal, 400 ms quality
  // requests, 1000 ms delayed hide) with a manual clock.
  // Test seam: a manual clock for the window's delayed calls.
  void setScheduler(Scheduler scheduler) { _scheduler = std::move(scheduler); }

  // YCallGroupWindowInterface
  void _translateVideoUi() override;
  void showCall() override;
  void hideCall() override;
  void keepShowInSeconds() override;
  void setCallType(int callType) override;
  void setRenderType(int renderType) override { _renderType = renderType; }
  void setUserRole(uint8_t role) override { _isCaller = role != 0; }
  void setMAX(int maxUsers) override;
  void setGridLimits(std::shared_ptr<YConfigLayout> limits) override;
  void setGroupInfo(std::shared_ptr<YGroupInfo> info) override;
  void updateHostInfo(std::shared_ptr<YCallUserInfo> host) override;
  void updateLocalInfo(std::shared_ptr<YCallUserInfo> user) override;
  void updatePartnerInfoId(std::shared_ptr<YCallUserInfo> user) override;
  void updatePartnerAliasName(int userId, const std::string& aliasName) override;
  void updateUiOption(std::shared_ptr<YShowCallSetting> option) override;
  void updatePartnerList(std::shared_ptr<YCoreStatInfo> stats) override;
  void updateDialingState() override;
  void updateCallerRingRingState() override;
  void updateCalleeIncomingCallState() override;
  void updateIncallState() override;
  void partnerIncall(int userId) override;
  void partnerRingRing(int userId) override;
  void partnerMuted(int userId, bool muted) override;
  void partnerLeaveCall(int userId, int partnerState) override;
  void changeCurrentMainUserId(int userId, bool immediate) override;
  void updatePartnerCameraState(int userId, bool on) override;
  void updatePartnerMicState(int userId, bool on) override;
  void updateLocalAudioState(bool on) override;
  void updateLocalCameraState(bool on) override;
  void onAddUserResult(uint8_t result) override;
  void onNetworkError(uint8_t code) override;
  void onDeviceStateChange(int code) override;
  void updateDeviceSetting(std::shared_ptr<YCallDevice> device, int kind) override;
  void showDeviceChangedTip() override;
  void showMicOffReminder() override;
  void showSpeakerOffReminder() override;
  void updateRecordDevicePower() override;
  void updatePlayoutDevicePower() override;
  void updateRecordDeviceVolume() override;
  void updatePlayoutDeviceVolume() override;
  void repaintLocalViews() override;
  void repaintPartnerView(int handle) override;
  void renderLocalFrame(const webrtc::VideoFrame& frame) override;
  void renderLocalFrameBuffer(const RawVideoFrame& frame) override;
  void renderPartnerFrame(int handle, const webrtc::VideoFrame& frame) override;

  // Layout.
  bool computeGridShape(int tileCount, int width, int height);
  void _updateRenderLayout(bool resetPage);
  void showSettingTip(int textId);

  // Read by tests: the window's state, layout and controls (null when not built).
  int uiState() const { return _uiState.load(); }
  // Reads a plain int, unlike the atomic behind uiState(), so call it on the GUI thread.
  int viewState() const { return _viewState; }
  bool isShown() const { return _isShown; }
  bool isGridView() const { return _isGridView; }
  int gridColumns() const { return _gridColumns; }
  int gridRows() const { return _gridRows; }
  // Test seam: a fixed tile unit for the grid layout tests.
  void setTileUnitWidth(int unit) { _tileUnitWidth = unit; }
  // Test seam: grid limits without a chat client message, for the layout tests.
  void setGridLimitValues(int maxTiles, int high, int medium) { _gridLimits = {maxTiles, high, medium}; }
  int pageStart() const { return _pageStart; }
  // Loaded from an atomic and therefore readable from another thread; pinnedUserId() below reads a
  // plain int and is for the GUI thread.
  int currentMainUserId() const { return _currentMainUserId.load(); }
  int pinnedUserId() const { return _pinnedUserId; }
  // Test seam: a call time without waiting for the timer, for the timer label tests.
  void setSecondsInCall(int seconds) { _secondsInCall = seconds; }
  // Hands out a shared pointer, so a tile that the window removes in the meantime stays alive
  // until the caller lets go of it.
  std::shared_ptr<PartnerUI> tile(int userId);
  std::shared_ptr<PartnerUI> localTile() { return _localPartnerUi; }
  // Test seam: the tiles in display order, read by the layout tests.
  std::vector<int> displayOrder() const;
  // _timerLabel is a QPointer, so this yields null once the label has been deleted. Accessors over
  // raw members, such as micButton(), have no such reset and are good only as long as the widget
  // exists.
  QLabel* timerLabel() const { return _timerLabel; }
  QLabel* titleLabel() const { return _titleLabel; }
  QWidget* toastWidget() const { return _toastWidget; }
  QLabel* toastLabel() const { return _toastLabel; }
  // get() lends the timer out while the shared pointer keeps ownership; deleting it through this
  // pointer would free it twice.
  QTimer* toastTimer() const { return _toastTimer.get(); }
  YBanner* banner() const { return _banner; }
  QWidget* headerWidget() const { return _headerWidget; }
  QWidget* bottomWidget() const { return _bottomWidget; }
  QWidget* gridWidget() const { return _gridWidget; }
  QWidget* conferenceWidget() const { return _conferenceWidget; }
  YButton* micButton() const { return _btnMic; }
  YButton* cameraButton() const { return _btnCamera; }
  YButton* endCallButton() const { return _btnEndCall; }
  YButton* settingButton() const { return _btnSetting; }
  YButton* splitScreenButton() const { return _btnSplitScreen; }
  YButton* expandButton() const { return _btnExpand; }
  YButton* debugButton() const { return _debugButton; }
  YButton* shareScreenButton() const { return _btnShareScreen; }
  YButton* inviteButton() const { return _btnInvite; }
  YButton* nextPageButton() const { return _btnNextPage; }
  YButton* cameraMenuButton() const { return _btnCameraMenu; }
  YButton* microMenuButton() const { return _btnMicMenu; }
  YButton* previousPageButton() const { return _btnPreviousPage; }
  YMicroSetting* microSetting() const { return _microSetting; }
  YCameraSetting* cameraSetting() const { return _cameraSetting; }
  YSpeakerSetting* speakerSetting() const { return _speakerSetting; }
  Tip* settingTip() const { return _settingTip; }
  QWidget* lastRowWidget() const { return _lastRowWidget; }
  YCalleeWindow* calleeWindow() const { return _calleeWindow.get(); }

 signals:
  void updateLanguageSignal();
  void closeWindowSignal();
  void focusOutSignal();
  void mousePressSignal(QPoint point);

 public slots:
  void vidBtnAddClick();
  void btnSettingClick();
  void vidBtnCameraClick();
  void vidBtnEndcallClick();
  void vidBtnMicClick();
  void vidBtnSplitScreenClick();
  void vidBtnMoreClick();
  void vidBtnExpandScreenClick();
  void vidBtnShareScreenClick();
  void btnNextPageClick();
  void btnPreviousPageClick();
  void _updateLocalAvatar(QPixmap avatar);
  void _updatePartnerAvatar(int id, QPixmap avatar);
  void _updateAllLocalAvatar(QPixmap avatar);
  void _increaseTimeIncall();
  void _resizeAllVideoWidget();
  void _alignViewInGridLayout();
  void _alignViewInConferenceLayout();
  void _resizeListThumbBar();
  void _resizeMainView();
  void _resizeControlButton();
  void _updateResolution();
  void _temporaryMute(bool on);
  // With only the text given, both flags are true: _toastMessage(text) equals _toastMessage(text,
  // true, true). moc also registers the shorter signatures, so a signal carrying just a QString
  // can be connected to this slot by name.
  void _toastMessage(QString text, bool autoHide = true, bool showIcon = true);
  void _forceHideToastMessage();
  void collapseThumblistClick();
  void menuPinPartner(int id, bool isPin);
  void menuMutePartner(int id, bool isMute);
  void _changeCurrentMainUserId(int id);
  void _hoverCurrentUser(int id);
  void _unhoverCurrentUser(int id);
  void _muteCurrentUser();
  // Takes no id, so it has to work from the window's own state.
  void _removePartner();
  void toogleDebug();
  // In a queued connection Qt has to copy the arguments, which needs YCallDevice::Ptr to be a
  // registered meta type; otherwise the call is not delivered.
  void _updateSettingInfo(YCallDevice::Ptr deviceInfo, int changeType);
  void _hideSettingTip();
  void _hideSettingTipAndOpenDevcSetting();
  void _updateSettingTip();
  void _resetMenuSetting();
  void _platformHideCall();
  void _platformShowCall();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Filled by position in setGridLimitValues() through {maxTiles, high, medium}, so the field
  // order matters: setGridLimitValues(9, 2, 6) gives maxTiles 9, high 2, medium 6. Swapping two
  // fields would still compile and silently swap the values.
  struct GridLimits {
    int maxTiles = 25;
    int high = 1;
    int medium = 4;
  };

  // Scheduler returns nothing, so a task handed to it can't be withdrawn. A task that may become
  // outdated has to check when it runs whether it is still wanted, which is the use of a number
  // like _qualityShot.
  void after(int ms, std::function<void()> task);
  void _initGenericUi();
  void _initVideoGeneric();
  void applyDefaultGeometry();
  void buildBottomBar();
  void buildVideoArea();
  void buildHeader();
  void resetWindow();
  void ensureBanner();
  void placeBannerLayout();
  void updateCalleeCallerList();
  QString partnerTitle(const QFont& font) const;
  void removeTile(int userId);
  void recordQualities();
  void startQualityTimer();
  void _reportQualityReqChange();
  void shareScreenState(bool started);
  void cameraMenuClicked();
  void microMenuClicked();
  std::shared_ptr<PartnerUI> tileOf(int userId);  // the local tile for the local id
  // Yields 0 before the local user is known. _currentMainUserId and _pinnedUserId start at 0 too,
  // so at that stage comparing either with the local id gives true without naming a user; test
  // _localInfo first where that matters.
  int localUserId() const { return _localInfo ? _localInfo->userId : 0; }
  void startAvatarLoader(const std::string& url, int userId, bool local);
  void bringToFrontLater();
  void endAndReport(bool close);

  std::shared_ptr<YCalleeWindow> _calleeWindow;
  // Raw pointers without ownership or a default initialiser: the constructor has to set both, and
  // the objects behind them have to outlive the window's use of them.
  RenderWidgetCallback* _renderCallback;
  YUiEventCallback* _uiEventCallback;
  std::shared_ptr<YCallUserInfo> _localInfo;
  std::shared_ptr<YCallUserInfo> _hostInfo;
  std::shared_ptr<YGroupInfo> _groupInfo;
  // Needs _tileMutex because engine threads look tiles up while the GUI thread adds or erases
  // them; an insertion can rehash the table and must not run during a look-up.
  std::unordered_map<int, std::shared_ptr<PartnerUI>> _partnerUis;
  // Shares ownership of tiles with _partnerUis: a tile erased from one container lives on as long
  // as the other still holds it. The note at _tileMutex does not include this list, so keep it to
  // the GUI thread.
  std::list<std::shared_ptr<PartnerUI>> _partnerList;
  // Plain ids, so an entry here does not keep a tile alive, and the tile may already be gone when
  // the id is looked up.
  std::deque<int> _leavingPartners;
  int _tileUnitWidth = 0;
  int _gridColumns = 0;
  int _gridRows = 0;
  int _pageStart = 0;
  YButton* _btnNextPage = nullptr;
  YButton* _btnPreviousPage = nullptr;
  std::map<uint32_t, uint8_t> _requestedQualities;
  int _thumbBarWidth = 0;
  int _thumbWidth = 0;
  int _thumbHeight = 0;
  bool _thumbListCollapsed = false;
  int _maxUsers = 0;
  GridLimits _gridLimits;
  int _windowModeBeforeAdd = 0;
  // setUserRole() derives this by testing for non-zero: role 0 gives false, roles 1 and 2 both
  // give true. Until it is called, the value is true.
  bool _isCaller = true;
  YShowCallSetting _uiOptions;
  int _callType = 0;
  std::atomic<bool> _mainUserChosen{false};
  bool _isGridView = true;
  // Stored in 8 bits, so only 0 to 255 fit and 256 would wrap to 0; uiState() widens it to int.
  std::atomic<uint8_t> _uiState{0};
  std::atomic<int> _currentMainUserId{0};
  std::atomic<int> _hoveredUserId{0};
  int _pinnedUserId = 0;
  // A QPointer turns null by itself when its widget is deleted, for instance by a Qt parent, so
  // these need a null test before use but no manual reset.
  QPointer<YCameraSetting> _cameraSetting;
  QPointer<YMicroSetting> _microSetting;
  QPointer<YSpeakerSetting> _speakerSetting;
  YCallDevice::Ptr _deviceInfo;
  QPointer<Tip> _settingTip;
  QPointer<YButton> _debugButton;
  QPointer<QWidget> _toastWidget;
  // Raw pointers, unlike _toastWidget: nothing clears these two when their widgets are deleted, so
  // code that deletes or rebuilds the toast has to reassign them as well.
  QLabel* _toastLabel = nullptr;
  QLabel* _toastIcon = nullptr;
  bool _speakerOffReminded = false;
  QPointer<YBanner> _banner;
  std::shared_ptr<YMissingDevicePopup> _missingDevicePopup;
  QPointer<YAvatar> _calleeGroupAvatar;
  QPointer<YAvatar> _groupAvatar;
  QPointer<QLabel> _timerLabel;
  QPointer<QLabel> _titleLabel;
  bool _qualityPending = false;
  uint64_t _qualityShot = 0;  // the quality request shot still wanted
  // Owned through shared pointers, so the window's references to the timers go with its members,
  // before ~QWidget deletes the remaining children.
  std::shared_ptr<QTimer> _callTimer;
  std::shared_ptr<QTimer> _toastTimer;
  std::shared_ptr<QTimer> _settingTipTimer;
  std::shared_ptr<QPixmap> _localAvatar;
  std::shared_ptr<PartnerUI> _localPartnerUi;
  YButton* _btnExpand = nullptr;
  YButton* _btnCamera = nullptr;
  YButton* _btnEndCall = nullptr;
  YButton* _btnMic = nullptr;
  YButton* _btnShareScreen = nullptr;
  YButton* _btnMore = nullptr;
  YButton* _btnSplitScreen = nullptr;
  YButton* _btnInvite = nullptr;
  YButton* _btnSetting = nullptr;
  YButton* _btnCameraMenu = nullptr;
  YButton* _btnMicMenu = nullptr;
  YActionItem* _actionSplitScreen = nullptr;
  YActionItem* _actionSetting = nullptr;
  YActionItem* _actionFullScreen = nullptr;
  YActionItem* _actionInvite = nullptr;
  YActionItem* _actionShareScreen = nullptr;
  QPointer<YMenuSetting> _menuSetting;
  QPointer<QWidget> _headerWidget;
  QPointer<QWidget> _bottomWidget;
  QPointer<QWidget> _mainWidget;
  QPointer<QWidget> _gridWidget;
  QGridLayout* _gridLayout = nullptr;
  QPointer<QWidget> _conferenceWidget;
  QVBoxLayout* _conferenceLayout = nullptr;
  QScrollArea* _scrollArea = nullptr;
  QVBoxLayout* _containerLayout = nullptr;
  QHBoxLayout* _lastRowLayout = nullptr;
  QPointer<QWidget> _lastRowWidget;
  // Each entry can turn null on its own when its widget is deleted, so a walk has to skip nulls.
  // Clearing the vector drops the pointers but does not delete the widgets.
  std::vector<QPointer<QWidget>> _lastRowWidgets;
  QPointer<YSharedWindowsPicker> _sharePicker;
  // The border's frame and bar are top-level windows without a parent, so they are torn down
  // through its closeAll() or its destructor, not by hiding this window.
  YSharedWindowsBorder* _shareBorder = nullptr;
  std::atomic<bool> _isFullScreen{false};
  int _viewState = 0;
  int _secondsInCall = 0;
  int _renderType = 0;
  bool _keepShowing = false;
  bool _isShown = false;
  bool _temporaryUnmute = false;
  // Kept in 64 bits because a 32-bit int runs out at 2147483647 ms, about 24.8 days.
  int64_t _lastSpeakerSwitchMs = 0;

  // Guards _partnerUis and _localPartnerUi against the engine threads' frame look-ups.
  std::mutex _tileMutex;
  // Has to hold a target when it is called, as an empty std::function throws
  // std::bad_function_call. Replacing it through setScheduler() affects later calls only; tasks
  // already handed to the old one stay with it.
  Scheduler _scheduler;
};

}  // namespace rora_call
