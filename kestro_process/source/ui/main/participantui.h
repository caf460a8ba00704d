// One participant's presence in the meeting window: a main picture (grid cell or the speaker
// view's main picture) and a thumbnail, each with its own render view, the name bar and the
// muted and pin marks.
#pragma once

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>

#include "kestro_process/source/kestro_common/data/ycommondata.h"
#include "kestro_process/source/ui/control/renderwidget.h"

namespace kestro_native {

class YCallSignalWidget;

class ClickableQWidget : public QWidget {
  Q_OBJECT
 public:
  ClickableQWidget(QWidget* parent, int id) : QWidget(parent), id_(id) {}
  int id() const { return id_; }

 signals:
  void mousePressSignal(int id);

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    emit mousePressSignal(id_);
    QWidget::mousePressEvent(event);
  }

 private:
  const int id_;
};

class ParticipantUI : public QObject {
  Q_OBJECT
 public:
  using Ptr = std::shared_ptr<ParticipantUI>;

  // renderType 1 asks for OpenGL views; the share-stream tile always paints.
  ParticipantUI(QWidget* window, RenderWidgetCallback* callback, std::shared_ptr<KestroUserInfo> user,
                int renderType, int shareStreamId = -1);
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
  // The engine's call quality (5 best) as signal bars in the name bar.
  void setNetworkQuality(int quality);
  int networkQuality() const { return networkQuality_; }
  bool isHandRaised() const { return handRaised_; }
  void setHostInfo(int hostPeerId, bool localIsHost);
  void updateUserInfo(std::shared_ptr<KestroUserInfo> user);
  void setPinAllowed(bool allowed) { pinAllowed_ = allowed; }
  void setStatsText(const QString& text);
  void setOverlayVisible(bool visible);
  void release();

  int participantId() const { return participantId_; }
  int displayMode() const { return mainMode_; }
  int thumbState() const { return thumbState_; }
  int videoState() const { return videoState_; }
  bool isSpeaking() const { return speaking_; }
  bool isPinned() const { return pinned_.load(); }
  bool pinAllowed() const { return pinAllowed_; }
  bool isSharing() const { return sharing_; }
  std::shared_ptr<KestroUserInfo> user() const { return user_; }
  QWidget* mainContainer() const { return mainContainer_.data(); }
  QWidget* thumbContainer() const { return thumbContainer_.data(); }
  // The window the tile's widgets belong to, null once it is gone.
  QWidget* hostWindow() const { return window_.data(); }
  std::shared_ptr<RenderWidgetWrapper> mainView();
  std::shared_ptr<RenderWidgetWrapper> thumbView();
  QLabel* mainName() const { return mainName_; }
  QLabel* mainMutedIcon() const { return mainMuted_; }
  QLabel* mainHandIcon() const { return mainHand_; }

 signals:
  void signalPinPartner(int id, bool isPin, bool showIcon);
  void signalMutePartner(int id, bool isMute);
  void signalCameraPartner(int id, bool on);

 private:
  void applyAvatarState(bool avatar);

  std::mutex viewLock_;  // the holders, between frame threads and release
  std::shared_ptr<RenderWidgetWrapper> mainView_;
  std::shared_ptr<RenderWidgetWrapper> thumbView_;
  std::shared_ptr<KestroUserInfo> user_;
  int mainMode_ = 3;
  int thumbState_ = 3;
  int videoState_ = 0;
  QPointer<QWidget> window_;
  int participantId_;
  bool showHostIcon_ = false;
  bool pinAllowed_ = true;
  bool sharing_ = false;
  bool speaking_ = false;
  std::atomic<bool> pinned_{false};
  bool ready_ = false;
  // Guarded: a row of the thumbnail strip may hold the thumbnail when its parent goes.
  QPointer<QWidget> mainContainer_;
  QWidget* mainBar_ = nullptr;
  QLabel* mainName_ = nullptr;
  QLabel* mainMuted_ = nullptr;
  QLabel* mainPin_ = nullptr;
  QLabel* mainHost_ = nullptr;
  QLabel* mainHand_ = nullptr;
  QLabel* thumbHand_ = nullptr;
  bool handRaised_ = false;
  int networkQuality_ = 5;
  YCallSignalWidget* signal_ = nullptr;
  QLabel* statsLabel_ = nullptr;
  QPointer<ClickableQWidget> thumbContainer_;
  QLabel* thumbName_ = nullptr;
  QLabel* thumbMuted_ = nullptr;
  QLabel* thumbPin_ = nullptr;
};

}  // namespace kestro_native
