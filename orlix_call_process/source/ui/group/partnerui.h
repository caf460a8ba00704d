// One participant of the group call window: two render views (the grid / main cell and the
// thumbnail of the speaker view's strip), the surfaces that carry them, and the name, microphone,
// pin and status decorations. The tile is not a widget; the window owns its surfaces.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>

#include "orlix_call_process/source/ui/control/renderwidget.h"
#include "orlix_call_process/source/ui/control/yavatar.h"
#include "orlix_call_process/source/ui/control/ybutton.h"
#include "orlix_call_process/source/ycall/common/ycommontypes.h"

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QTimer;
class DebugLabel;
class YAvatar;
class Tip;

namespace rora_call {


// A surface that reports presses, entering and leaving with the participant's id.
class ClickableQWidget : public QWidget {
  Q_OBJECT
 public:
  ClickableQWidget(int userId, QWidget* parent);
  ~ClickableQWidget() override;

  int id;
  bool enabled = true;
  bool hovered = false;

 signals:
  void mousePressSignal(int id);
  void mouseEnterSignal(int id);
  void mouseLeaveSignal(int id);

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
};

class PartnerUI : public QObject {
  Q_OBJECT
 public:
  PartnerUI(QWidget* window, int userId, RenderWidgetCallback* renderCallback, std::shared_ptr<YCallUserInfo> info,
            int renderType);
  ~PartnerUI() override;

  void setState(int state);
  void refreshState() { setState(_state.load()); }
  void resetInfo(std::shared_ptr<YCallUserInfo> info);
  void setUserInfo(std::shared_ptr<YCallUserInfo> info) { _userInfo = std::move(info); }
  void updateName();
  void setAvatarPixmap(const QPixmap& picture);
  // Engine threads.
  void renderFrame(const webrtc::VideoFrame& frame);
  void renderFrameBuffer(const RawVideoFrame& frame);
  void repaintViews();
  void setViewMode(int mode);
  void setCameraState(int mode);
  void setHighlighted(bool on);
  void setMicState(bool on);
  void showCameraText(bool on) { showStatusText(on ? 47 : 48); }
  void setMutedByPartner(bool muted);
  void setPinned(bool pinned) { _isPinned = pinned; }
  void setPinDisabled(bool disabled) { _pinDisabled = disabled; }
  void setSharing(bool sharing);
  bool isMuted() const { return _isMuted; }
  // Read by tests: whether the tile shows its participant's share.
  bool isSharing() const { return _isSharing; }
  bool isPresent() const;
  bool hasLeft() const;
  bool inCall() const { return _inCall; }
  void clickCollapse();
  void setHovered(bool on);
  void placeControlsOnMainView();
  void placeControlsOnThumbnail();
  void clearWidgets();
  void showStatusText(int textId);

  // Read by tests: the participant's call state as the tile shows it.
  int state() const { return _state.load(); }
  int userId() const { return _userId; }
  void setUserId(int id);
  // Read by tests: the width of the speaking border.
  int borderWidth() const { return _borderWidth; }
  std::shared_ptr<YCallUserInfo> userInfo() const { return _userInfo; }
  std::shared_ptr<RenderWidgetWrapper> mainView() const { return _mainView; }
  std::shared_ptr<RenderWidgetWrapper> thumbView() const { return _thumbView; }
  ClickableQWidget* mainSurface() const { return _mainSurface; }
  ClickableQWidget* thumbSurface() const { return _thumbSurface; }
  QLabel* statusLabel() const { return _statusLabel; }
  QLabel* thumbName() const { return _thumbName; }
  // Read by tests: the main view's microphone mark, mute button and name row.
  QLabel* mainMicOff() const { return _mainMicOff; }
  YButton* muteButton() const { return _muteButton; }
  QHBoxLayout* mainInfoLayout() const { return _mainInfoLayout; }
  YAvatar* mainAvatar() const { return _mainAvatar; }
  DebugLabel* mainDebugLabel() const { return _mainDebugLabel; }
  DebugLabel* thumbDebugLabel() const { return _thumbDebugLabel; }
  // The entries the context menu would offer now, as text ids (213/212 pin, 99 stop sharing).
  std::vector<int> contextMenuEntries() const;

 signals:
  void signalPinPartner(int id, bool isPin);
  void signalMutePartner(int id, bool isMute);

 public slots:
  void showContextMenu(QPoint point);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void applyStatusStyle(bool red);
  void defaultStatus(bool red);
  void connected();
  void bothDefaultImage(bool on);
  QString participantName() const;
  void elideNames();
  void queueVideoShown(bool fromBuffer);
  // Called by queueVideoShown's queued call by name (from the engine's render threads).
  Q_INVOKABLE void showVideoIfStillWaiting(bool fromBuffer);

  std::shared_ptr<RenderWidgetWrapper> _mainView;
  std::shared_ptr<RenderWidgetWrapper> _thumbView;
  RenderWidgetCallback* _renderCallback;
  std::shared_ptr<YCallUserInfo> _userInfo;
  int _viewMode = 3;
  int _cameraState = 0;
  std::atomic<int> _state{0};
  int _renderType;
  bool _inCall = false;
  bool _infoVisible = false;
  QWidget* _window;
  int _userId;
  std::atomic<bool> _isSharing{false};
  std::atomic<bool> _isMuted{false};
  std::atomic<bool> _isPinned{false};
  std::atomic<bool> _pinDisabled{false};
  std::shared_ptr<QPixmap> _avatar;
  QPointer<YAvatar> _hiddenAvatar;
  QPointer<YAvatar> _mainAvatar;
  QPointer<YAvatar> _smallAvatar;
  QWidget* _statusBox = nullptr;
  QLabel* _statusLabel = nullptr;
  QPointer<QTimer> _statusTimer;
  DebugLabel* _mainDebugLabel = nullptr;
  DebugLabel* _thumbDebugLabel = nullptr;
  QPointer<YButton> _muteButton;
  QLabel* _mainMicOff = nullptr;
  QLabel* _thumbMicOff = nullptr;
  QLabel* _mainPin = nullptr;
  QLabel* _thumbPin = nullptr;
  QLabel* _thumbName = nullptr;
  QLabel* _mainName = nullptr;
  QWidget* _collapseBox = nullptr;
  YButton* _collapseButton = nullptr;
  QLabel* _shareIcon = nullptr;
  QPointer<ClickableQWidget> _thumbSurface;
  QPointer<ClickableQWidget> _mainSurface;
  QGridLayout* _thumbGrid = nullptr;
  QHBoxLayout* _thumbTopBar = nullptr;
  QWidget* _thumbInfo = nullptr;
  QHBoxLayout* _thumbSurfaceLayout = nullptr;
  QHBoxLayout* _mainInfoLayout = nullptr;
  QGridLayout* _mainGrid = nullptr;
  QHBoxLayout* _thumbInfoWrap = nullptr;
  QHBoxLayout* _mainInfoWrap = nullptr;
  int _borderWidth = 0;
};

}  // namespace rora_call
