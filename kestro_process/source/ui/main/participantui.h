// One participant's presence in the meeting window: a main picture (grid cell or the speaker
// view's main picture) and a thumbnail, each with its own render view, status overlay, name bar
// with the host and muted icons, pin icon, signal indicator and raised-hand countdown; and the
// participant's context menu.
#pragma once

#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPoint>
#include <QVBoxLayout>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "kestro_process/source/kestro_common/data/ycommondata.h"
#include "kestro_process/source/ui/control/renderwidget.h"

namespace kestro_native {

class AvatarLoader;
class YCallSignalWidget;
class YSvgButton;
class YTextLabel;
class OverlayStatusWidget;
class RaiseHandProgress;

// The thumbnail presentation: a plain widget that carries the participant id.
class ClickableQWidget : public QWidget {
  Q_OBJECT
 public:
  ClickableQWidget(QWidget* parent, int id) : QWidget(parent), id_(id) {}

 signals:
  void mousePressSignal(int id);
  void mouseEnterSignal(int id);
  void mouseLeaveSignal(int id);

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    emit mousePressSignal(id_);
    QWidget::mousePressEvent(event);
  }
  void enterEvent(QEvent* event) override {
    emit mouseEnterSignal(id_);
    QWidget::enterEvent(event);
  }
  void leaveEvent(QEvent* event) override {
    emit mouseLeaveSignal(id_);
    QWidget::leaveEvent(event);
  }

 private:
  const int id_;
};

class ParticipantUI : public QObject {
  Q_OBJECT
 public:
  using Ptr = std::shared_ptr<ParticipantUI>;

  // renderType 1 asks for OpenGL views; the share-stream tile (it shows raw frames) always paints.
  ParticipantUI(QWidget* window, RenderWidgetCallback* callback, std::shared_ptr<KestroUserInfo> user,
                int renderType);
  ~ParticipantUI() override;

  // Frame threads.
  void renderFrame(const webrtc::VideoFrame& frame);
  void renderRawFrame(const webrtc::DesktopFrame* frame);

  void repaintVideo();
  void setVideoState(int state);
  // 1 shown fit, 2 shown fill, 3 hidden.
  void setDisplayMode(int mode);
  // 0 shown, 3 hidden.
  void setThumbState(int state);
  void setSharingScreen(bool sharing);
  void setMicMuted(bool muted);
  void setCameraOn(bool on);
  void setPinned(bool pinned, bool showIcon);
  void setSpeaking(bool on);
  void setRaiseHand(bool raised);
  // The engine's call quality (5 best) as signal bars.
  void setNetworkQuality(int quality);
  // Test seam: the quality and the raised hand shown (read by the window and worker tests).
  int networkQuality() const { return networkQuality_; }
  bool isHandRaised() const { return handRaised_; }
  void setHostInfo(int hostPeerId, bool localIsHost);
  void updateUserInfo(std::shared_ptr<KestroUserInfo> user);
  void setPinAllowed(bool allowed) { pinAllowed_ = allowed; }
  void setStatsText(const QString& text);
  void setOverlayVisible(bool visible);
  void release();

  // Adds the context menu's rows for this tile and this user's role; the number of rows added.
  int addMenuActions(QMenu* menu);

  int participantId() const { return participantId_; }
  int displayMode() const { return mainMode_; }
  int thumbState() const { return thumbState_; }
  // Test seam (videoState, isSpeaking, isPinned, pinAllowed, isReady): states the tile and window
  // tests read.
  int videoState() const { return videoState_; }
  bool isSpeaking() const { return speaking_; }
  bool isPinned() const { return pinned_.load(); }
  bool pinAllowed() const { return pinAllowed_; }
  bool isSharing() const { return sharing_; }
  bool isReady() const { return ready_; }
  std::shared_ptr<KestroUserInfo> user() const {
    std::lock_guard<std::mutex> lock(userLock_);
    return user_;
  }
  // The record's user id text; safe on any thread.
  std::string userId() const {
    std::lock_guard<std::mutex> lock(userLock_);
    return user_ ? user_->id : std::string();
  }
  QWidget* mainContainer() const { return mainContainer_.data(); }
  QWidget* thumbContainer() const { return thumbContainer_.data(); }
  // The window the tile's widgets belong to, null once it is gone.
  QWidget* hostWindow() const { return window_.data(); }
  std::shared_ptr<RenderWidgetWrapper> mainView();
  std::shared_ptr<RenderWidgetWrapper> thumbView();
  // Test seam: the tile's parts the tile, window and plain-text tests read.
  YTextLabel* mainName() const { return mainName_; }
  YTextLabel* thumbName() const { return thumbName_; }
  QLabel* statsLabel() const { return statsLabel_; }
  YSvgButton* mainMutedIcon() const { return mainMuted_; }
  YSvgButton* mainHostIcon() const { return mainHost_; }
  YSvgButton* mainPinIcon() const { return mainPin_; }
  YSvgButton* thumbMutedIcon() const { return thumbMuted_; }
  YSvgButton* thumbHostIcon() const { return thumbHost_; }
  YSvgButton* thumbPinIcon() const { return thumbPin_; }
  OverlayStatusWidget* mainStatus() const { return mainStatus_; }
  YCallSignalWidget* mainSignal() const { return mainSignal_; }
  // Test seam: the raised-hand marks a test reads.
  RaiseHandProgress* mainRaiseHand() const;
  // Test seam: the thumbnail's raised-hand mark a test reads.
  RaiseHandProgress* thumbRaiseHand() const;
  const std::shared_ptr<QPixmap>& avatar() const { return avatar_; }

 signals:
  void returnPixmapAvatar(QPixmap avatar);
  void signalPinPartner(int id, bool isPin, bool showIcon);
  void signalMutePartner(int id, bool isMute);
  void signalCameraPartner(int id, bool on);
  void signalKickPartner(uint32_t id);
  void signalKickShareScreen(uint32_t id);

 public slots:
  void showThumbContextMenu(QPoint pos);
  void showMainContextMenu(QPoint pos);
  void createMenuContextAction(QMenu* menu, QPoint globalPos);
  void receivePixmapAvatar(QPixmap avatar);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void createThumbOverlay(QWidget* thumbWidget);
  void createMainOverlay(QWidget* mainWidget);
  void applyAvatarState(bool avatar);
  void elideName(YTextLabel* label, int width);
  void placeRaiseHands();
  void showContextMenu(QWidget* from, QPoint pos);

  std::mutex viewLock_;  // the holders, between frame threads and release
  std::shared_ptr<RenderWidgetWrapper> mainView_;
  std::shared_ptr<RenderWidgetWrapper> thumbView_;
  mutable std::mutex userLock_;  // the record pointer, replaced on the GUI thread, read by frame threads
  std::shared_ptr<KestroUserInfo> user_;
  int mainMode_ = 3;
  int thumbState_ = 3;
  int videoState_ = 0;
  QPointer<QWidget> window_;
  int participantId_;
  bool showHostIcon_ = false;
  bool localIsHost_ = false;
  bool pinAllowed_ = true;
  bool sharing_ = false;
  bool speaking_ = false;
  std::atomic<bool> pinned_{false};
  bool ready_ = false;
  std::shared_ptr<QPixmap> avatar_;
  QPointer<AvatarLoader> avatarLoader_;  // the newest record's download, the only one heard
  YTextLabel* thumbName_ = nullptr;
  YSvgButton* thumbHost_ = nullptr;
  YSvgButton* thumbMuted_ = nullptr;
  YSvgButton* thumbPin_ = nullptr;
  // Guarded: a row of the thumbnail strip may hold the thumbnail when its parent goes.
  QPointer<ClickableQWidget> thumbContainer_;
  QVBoxLayout* mainInfoLayout_ = nullptr;
  YTextLabel* mainName_ = nullptr;
  YSvgButton* mainHost_ = nullptr;
  YSvgButton* mainMuted_ = nullptr;
  YSvgButton* mainPin_ = nullptr;
  QLabel* statsLabel_ = nullptr;
  QPointer<QWidget> mainContainer_;
  OverlayStatusWidget* mainStatus_ = nullptr;
  OverlayStatusWidget* thumbStatus_ = nullptr;
  YCallSignalWidget* mainSignal_ = nullptr;
  YCallSignalWidget* thumbSignal_ = nullptr;
  QPointer<RaiseHandProgress> thumbRaiseHand_;
  QPointer<RaiseHandProgress> mainRaiseHand_;
  bool handRaised_ = false;
  int networkQuality_ = 5;
};

}  // namespace kestro_native
