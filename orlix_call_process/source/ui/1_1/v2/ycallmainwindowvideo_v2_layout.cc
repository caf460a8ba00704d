/*
 * Builds the video area of the call window, keeps it sized and arranged, and feeds it avatars and
 * frames. buildMainArea makes the two render views and their grids, and prepareCallLayout sets the
 * starting arrangement. Resizes, size reports and split clicks then go through layoutLocalView and
 * layoutPartnerView, which work out sizes from mainArea_, splitView_ and phase_, so those must be
 * up to date first. Frames reach the views under frameMutex_. The blurred background is cached as
 * a square, and a resize only scales and crops it.
 */
#include "orlix_call_process/source/ui/1_1/v2/ycallmainwindowvideo_v2.h"
#include "orlix_call_process/source/ui/1_1/v2/ycallmainwindowvideo_v2_internal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QStyle>
#include <QTime>
#include <QTimer>
#include <QVBoxLayout>

#include "orlix_call_process/source/ui/1_1/ycallminimainwindow.h"
#include "orlix_call_process/source/ui/control/avatarloader.h"
#include "orlix_call_process/source/ui/control/renderwidget.h"
#include "orlix_call_process/source/ui/control/yavatar.h"
#include "orlix_call_process/source/ui/control/tip.h"
#include "orlix_call_process/source/ui/control/toastcorner.h"
#include "orlix_call_process/source/ui/control/yactionitem.h"
#include "orlix_call_process/source/ui/control/ybutton.h"
#include "orlix_call_process/source/ui/control/ybuttonwrapper.h"
#include "orlix_call_process/source/ui/control/ydevicesettingv2.h"
#include "orlix_call_process/source/ui/control/yimagepopup.h"
#include "orlix_call_process/source/ui/control/ypopup.h"
#include "orlix_call_process/source/ui/control/yeffect.h"
#include "orlix_call_process/source/ui/control/ymenusetting.h"
#include "orlix_call_process/source/ui/control/ymicrosetting.h"
#include "orlix_call_process/source/ui/control/yspeakersetting.h"
#include "orlix_call_process/source/ui/control/overlaylabel.h"
#include "orlix_call_process/source/ui/control/ymissingdevicepopup.h"
#include "orlix_call_process/source/ui/control/ytoast.h"
#include "orlix_call_process/source/ui/ycalleewindow.h"
#include "orlix_call_process/source/ui/ycalluimanagerinterface.h"
#include "orlix_call_process/source/ui/windows/callsoundplayer.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "orlix_call_process/source/ui/windows/ywindowhelpers.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "orlix_call_process/source/ycall/yuieventcallback.h"

namespace rora_call {

using video_window::kBarHeight;
using video_window::kSvg;

// The view becomes a child of mainArea_ if that exists, else of the window itself, which is why
// buildMainArea sets mainArea_ before calling this.
std::shared_ptr<RenderWidgetWrapper> YCallMainWindowVideo_v2::makeView(int type) {
  return std::make_shared<RenderWidgetWrapper>(new RenderWidget(mainArea_ ? mainArea_.data() : this, type,
                                                                renderCallback_, nullptr));
}

void YCallMainWindowVideo_v2::buildMainArea() {
  mainArea_ = new QWidget(this);
  mainArea_->setObjectName("_mainWidget");
  mainArea_->setStyleSheet("#_mainWidget{background: transparent;}");
  // The bottom kBarHeight pixels stay free for the call bar: a window 600 high gets a main area
  // 550 high. resizeEvent repeats the same sum.
  mainArea_->setGeometry(0, 0, width(), height() - kBarHeight);
  auto partner = makeView(2);
  auto local = makeView(1);
  // The views keep their size reports on: the render widgets have no switch for them, and the local
  // view's auto-resize needs them.
  for (const auto& view : {partner, local}) {
    view->hide();
    view->setFixedSize(mainArea_->width(), mainArea_->height());
  }
  local->setBorderColor(QColor(255, 255, 255, 50));
  local->setMirrored(true);
  local->setRenderMode(2);
  {
    // The frame methods read both pointers under this mutex, so the views are published only once
    // their size, mirroring and render mode are set.
    std::lock_guard<std::mutex> lock(frameMutex_);
    partnerView_ = partner;
    localView_ = local;
  }

  // Makes one name bar and hands its two labels back through the pointer arguments. The style
  // selects by object name, so each bar needs its own name, and the half-black fill does not
  // spread to the labels inside.
  auto makeNameBar = [this](const char* name, int fontSize, QPointer<QLabel>* label, QPointer<QLabel>* micOff) {
    auto* bar = new QWidget(mainArea_);
    bar->setObjectName(name);
    bar->setStyleSheet(QString("#%1{background: rgba(0,0,0,50%);}").arg(name));
    bar->setFixedHeight(26);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    row->setAlignment(Qt::AlignLeft);
    *label = new OverlayLabel(bar);  // drawn over video: paints its cached text
    (*label)->setTextFormat(Qt::PlainText);
    (*label)->setStyleSheet(QString("QLabel{background-color: rgba(0, 0, 0, 0);color: #ffffff;font-size: %1px;"
                                    "font-family: Inter;font-weight:400;}")
                                .arg(fontSize));
    *micOff = new QLabel(bar);
    (*micOff)->setPixmap(QIcon(QString(kSvg) + "micoff.svg").pixmap(20, 20));
    (*micOff)->hide();
    row->addWidget(*label);
    row->addWidget(*micOff);
    return bar;
  };
  localNameBar_ = makeNameBar("_localInfoWidgetBottom", 14, &localNameLabel_, &localMicOff_);
  partnerNameBar_ = makeNameBar("_partnerInfoWidgetBottom", 13, &partnerNameLabel_, &partnerMicOff_);
  // The names until the views' first layout elides them to the views' widths.
  auto firstName = [](QLabel* label, const QString& name) {
    label->ensurePolished();  // the style sheet's font
    label->setText(elidedText(name, label->font(), 200));
  };
  if (localUser_) firstName(localNameLabel_, QString::fromStdString(localUser_->getName()));
  firstName(partnerNameLabel_, partnerDisplayName());

  // The partner's area first: the local area, made after it, lies over the partner's video.
  partnerArea_ = new QWidget(mainArea_);
  // Without mouse tracking, Qt reports moves over a widget only while a button is held.
  partnerArea_->setMouseTracking(true);
  localArea_ = new QWidget(mainArea_);
  localArea_->setMouseTracking(true);
  // The items share the same cells and so overlap. Adding a widget moves it into localArea_ above
  // the siblings already there, so the video goes in first; otherwise it would cover the name bar.
  auto* localGrid = new QGridLayout(localArea_);
  localGrid->setContentsMargins(0, 0, 0, 0);
  localGrid->addWidget(local->widget(), 0, 0, 6, 1, Qt::AlignCenter);
  localGrid->addWidget(localNameBar_, 0, 0, 6, 1, Qt::AlignLeft | Qt::AlignBottom);
  collapseButton_ = new YButton(localArea_);
  const QPixmap collapse = QIcon(QString(kSvg) + "collapse.svg").pixmap(35, 35);
  // The second icon is the same picture turned by 180 degrees, which saves a second resource.
  collapseButton_->initIcon(collapse, QSize(35, 35), collapse.transformed(QTransform().rotate(180)), 1);
  collapseButton_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  collapseButton_->setFixedHeight(70);
  collapseButton_->hide();
  connect(collapseButton_, &QAbstractButton::clicked, this, &YCallMainWindowVideo_v2::vidBtnHideLocalClick);
  localGrid->addWidget(collapseButton_, 0, 0, 6, 1, Qt::AlignLeft);

  auto* partnerGrid = new QGridLayout(partnerArea_);
  partnerGrid->setContentsMargins(0, 0, 0, 0);
  partnerGrid->addWidget(partner->widget(), 0, 0, Qt::AlignCenter);
  partnerGrid->addWidget(partnerNameBar_, 0, 0, Qt::AlignLeft | Qt::AlignBottom);
  // Lies over the partner's video and stays empty until placeStatusLabel moves the status label
  // into it for the split view.
  statusHolder_ = new QWidget(partnerArea_);
  statusHolder_->setStyleSheet("background: rgba(0, 0, 0, 0);");
  auto* holderLayout = new QHBoxLayout(statusHolder_);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  partnerGrid->addWidget(statusHolder_, 0, 0, Qt::AlignCenter);

  mainGrid_ = new QGridLayout(mainArea_);
  mainGrid_->setVerticalSpacing(0);
  mainGrid_->setHorizontalSpacing(3);
  mainGrid_->setContentsMargins(0, 0, 0, 0);
  // Both areas span the whole 4 by 2 grid and overlap. The split view later gives each one column
  // by adding it again.
  mainGrid_->addWidget(partnerArea_, 0, 0, 4, 2, Qt::AlignCenter);
  mainGrid_->addWidget(localArea_, 0, 0, 4, 2, Qt::AlignCenter);
  mainGrid_->addWidget(banner_, 0, 0, 4, 2, Qt::AlignTop);
  localNameBar_->hide();
  // Type 1 is an audio call, which starts without the name overlays.
  if (windowType_ == 1) {
    localNameLabel_->hide();
    partnerNameBar_->hide();
  }
  mainArea_->show();
  // Phase 1 is before the call; elsewhere 2 is treated as in the call and 3 as after it. In phase
  // 1 layoutLocalView fills the main area with the local view.
  phase_ = 1;
}

// ---------------------------------------------------------------- layouts

void YCallMainWindowVideo_v2::prepareCallLayout() {
  auto local = localView();
  auto partner = partnerView();
  // Does nothing until buildMainArea has made the views and the grid.
  if (!local || !partner || !localArea_ || !mainGrid_) return;
  localArea_->show();
  // The render widgets place the picture by their render mode alone: there is no scale mode to choose.
  local->setAutoResize(true);
  partner->setAutoResize(false);
  // Adding a widget that the grid already holds moves it, so this shifts the local area from the
  // centre to the top right corner.
  mainGrid_->addWidget(localArea_, 0, 0, 4, 2, Qt::AlignTop | Qt::AlignRight);
  layoutLocalView();
  layoutPartnerView();
  if (windowType_ != 1) local->show();
  partner->show();
  partner->setBackgroundColor(QColor("#1A1A1A"));
  // The partner view was shown just above, but a child of a hidden area stays invisible. It
  // appears as soon as the area itself is shown.
  if (partnerArea_) partnerArea_->hide();
  partner->setShowDefaultImage(true);
  if (micButton_) micButton_->setButtonEnabled(false);
  // An audio call offers no camera, sharing or collapse control, and its local view is hidden
  // although its area was shown.
  if (windowType_ == 1) {
    if (cameraButton_) cameraButton_->setButtonEnabled(false);
    if (shareButton_) shareButton_->hide();
    if (collapseButton_) collapseButton_->hide();
    local->setShowDefaultImage(true);
    local->hide();
  }
}

// Picks one of three sizes: half the width in split view, the whole main area in phase 1, or a
// small corner picture otherwise. Split view is tested first and so wins in phase 1 too.
void YCallMainWindowVideo_v2::layoutLocalView() {
  auto local = localView();
  if (!local || !mainArea_) return;
  const int mw = mainArea_->width();
  int lw;
  int lh;
  if (splitView_) {
    if (localArea_) localArea_->setContentsMargins(0, 0, 0, 0);
    local->setRenderMode(2);
    // The 3 pixels match the grid's column spacing: a main area 1000 wide gives 497 by 298, and
    // both halves with the gap take 997.
    lw = mw / 2 - 3;
    lh = static_cast<int>(lw * 0.6);
  } else if (phase_ == 1) {
    local->setRenderMode(2);
    local->setFixedSize(mw, mainArea_->height());
    return;
  } else {
    if (localArea_) localArea_->setContentsMargins(0, 0, 0, 0);
    updateBannerMargins();
    local->setRenderMode(2);
    // A sixth of the width, but at least 170: 1200 gives 200, while 900 would give 150 and is
    // raised to 170. The aspect ratio is used as height over width.
    lw = std::max(170, mw / 6);
    lh = static_cast<int>(lw * local->aspectRatio());
  }
  local->setFixedSize(lw, lh);
  // The 40 pixels taken off cover the bar's two side margins of 8 and the 20 pixel microphone
  // icon.
  if (localNameLabel_ && localUser_) {
    localNameLabel_->setText(
        elidedText(QString::fromStdString(localUser_->getName()), localNameLabel_->font(), lw - 40));
  }
}

// Moves the one status label between the holder over the partner's video and the status column. It
// returns early when the label is already in place, so repeated calls are harmless. Both targets
// must have a box layout, because the casts are unchecked.
void YCallMainWindowVideo_v2::placeStatusLabel(bool inHolder) {
  if (!statusLabel_) return;
  QWidget* target = inHolder ? statusHolder_.data() : statusColumn_.data();
  if (!target || !target->layout() || statusLabel_->parentWidget() == target) return;
  if (QWidget* from = statusLabel_->parentWidget())
    if (from->layout()) from->layout()->removeWidget(statusLabel_);
  statusLabel_->setParent(target);
  if (inHolder) {
    static_cast<QBoxLayout*>(target->layout())->addWidget(statusLabel_, 0, Qt::AlignBottom);
  } else {
    static_cast<QBoxLayout*>(target->layout())->addWidget(statusLabel_, 0, Qt::AlignCenter);
  }
  // setParent hides a widget, so the label has to be shown again after the move.
  statusLabel_->show();
}

void YCallMainWindowVideo_v2::layoutPartnerView() {
  auto partner = partnerView();
  if (!partner || !mainArea_) return;
  // The mode is chosen again on each layout from partnerSharing_, so a screen share keeps mode 0
  // through resizes and split clicks.
  partner->setRenderMode(partnerSharing_ ? 0 : 2);
  const int mw = mainArea_->width();
  int pw;
  if (splitView_) {
    pw = mw / 2 - 3;
    partner->setFixedSize(pw, static_cast<int>(pw * 0.6));
    if (statusHolder_) statusHolder_->setFixedHeight(partner->avatarHeight() + 60);
  } else {
    pw = mw;
    partner->setFixedSize(mw, mainArea_->height());
  }
  if (partnerNameLabel_) partnerNameLabel_->setText(elidedText(partnerDisplayName(), partnerNameLabel_->font(), pw - 40));
}

// The reported size is unused: layoutLocalView computes the size afresh from the main area and the
// view's aspect ratio.
void YCallMainWindowVideo_v2::updateLocalViewSize(QSize) {
  if (localView() && localView()->widget()) layoutLocalView();
}

void YCallMainWindowVideo_v2::updatePartnerViewSize(QSize) {
  if (localView() && localView()->widget()) layoutPartnerView();
}

void YCallMainWindowVideo_v2::updatePartnerShareScreenState(bool sharing) {
  auto partner = partnerView();
  if (!partner) return;
  // Stored as well as applied, because layoutPartnerView reads the flag the next time it runs.
  partnerSharing_ = sharing;
  partner->setRenderMode(sharing ? 0 : 2);
}

void YCallMainWindowVideo_v2::setRenderType(int renderType) { renderType_ = renderType; }

void YCallMainWindowVideo_v2::vidBtnSplitScreenClick() {
  YCALL_LOG(kLogMain, "vidBtnSplitScreenClick");
  if (!shown_ || !mainGrid_) return;
  // Flipped first, since everything below, including the two layout methods at the end, reads the
  // new state.
  splitView_ = !splitView_;
  const bool inCall = phase_ == 2;
  sendActionLog(splitView_ ? (inCall ? 1150406 : 1150205) : (inCall ? 1150407 : 1150206));
  auto partner = partnerView();
  if (splitView_) {
    if (backgroundLabel_) backgroundLabel_->hide();
    if (partner) partner->setAutoResize(true);
    // Split view puts the local area in the left column and the partner in the right.
    mainGrid_->addWidget(partnerArea_, 0, 1, 4, 1, Qt::AlignCenter);
    mainGrid_->addWidget(localArea_, 0, 0, 4, 1, Qt::AlignCenter);
    if (localArea_) localArea_->setMaximumWidth(QWIDGETSIZE_MAX);
    // The collapse button has no place in split view, so it leaves the grid here and is added back
    // on the way out.
    if (collapseButton_) {
      collapseButton_->setChecked(true);
      collapseButton_->hide();
      if (localArea_ && localArea_->layout()) localArea_->layout()->removeWidget(collapseButton_);
    }
    if (localNameBar_) localNameBar_->show();
    if (partner) partner->setBackgroundColor(Qt::black);
    // Before the call the partner area is normally hidden. Split view shows it, so the status text
    // moves onto it and the centred avatar and ring give way.
    if (phase_ == 1 && partnerArea_) {
      partnerArea_->show();
      if (avatar_) avatar_->hide();
      placeStatusLabel(true);
      if (avatar_) avatar_->hide();
      if (nameLabel_) nameLabel_->hide();
      if (ring_) ring_->hide();
    }
  } else {
    if (backgroundLabel_) backgroundLabel_->show();
    if (partner) {
      partner->setAutoResize(false);
      partner->setBorderWidth(0);
      partner->setBackgroundColor(QColor("#1A1A1A"));
    }
    mainGrid_->addWidget(partnerArea_, 0, 0, 4, 2, Qt::AlignCenter);
    mainGrid_->addWidget(localArea_, 0, 0, 4, 2, Qt::AlignTop | Qt::AlignRight);
    if (collapseButton_ && localArea_) {
      if (auto* grid = qobject_cast<QGridLayout*>(localArea_->layout()))
        grid->addWidget(collapseButton_, 0, 0, 6, 1, Qt::AlignLeft);
      // Only a running call offers collapsing. The raise keeps the button above the video after it
      // was added back.
      if (inCall) {
        collapseButton_->show();
        collapseButton_->raise();
      }
    }
    if (phase_ == 1) {
      if (partnerArea_) partnerArea_->hide();
      if (avatar_) avatar_->show();
      if (ring_) ring_->show();
      placeStatusLabel(false);
    }
  }
  if (splitButton_) splitButton_->setToolTipTextId(splitView_ ? 70 : 71, false);
  if (splitRow_) splitRow_->setChecked(splitView_ ? 70 : 71);
  // Both views need new sizes now that their columns and splitView_ have changed.
  layoutLocalView();
  layoutPartnerView();
  refreshMicIndicators();
}

void YCallMainWindowVideo_v2::resizeEvent(QResizeEvent* event) {
  placeStatusArea();
  _updateSettingTip();
  if (callBar_) callBar_->setGeometry(0, height() - kBarHeight, width(), kBarHeight);
  fitCallBarItems();
  if (afterCallBar_) afterCallBar_->setGeometry(0, height() - kBarHeight, width(), kBarHeight);
  // Must come before the layout calls below, which read the main area's new size.
  if (mainArea_) mainArea_->setGeometry(0, 0, width(), height() - kBarHeight);
  if (backgroundLabel_) backgroundLabel_->setGeometry(0, 0, width(), height() - kBarHeight);
  if (phase_ == 1 || phase_ == 2) {
    layoutLocalView();
    layoutPartnerView();
  } else if (phase_ == 3 && mainArea_) {
    // After the call the view still on show fills the main area.
    auto partner = partnerView();
    auto local = localView();
    const QSize area = mainArea_->size();
    if (partner && partner->widget() && partner->widget()->isVisible()) {
      partner->setFixedSize(area.width(), area.height());
    } else if (local) {
      local->setFixedSize(area.width(), area.height());
    }
  }
  QMainWindow::resizeEvent(event);
  // Runs after the label has its new geometry, because the picture is cropped to the label's size.
  rebuildBackground();
}

// Makes the square that coverPicture later crops: the avatar's middle, blurred and darkened. An
// empty avatar skips the picture part, which also avoids dividing by a zero width, and leaves
// plain dark grey.
QPixmap YCallMainWindowVideo_v2::buildBackgroundPicture(const QPixmap& avatar) {
  constexpr int kSide = 1920;
  QPixmap square(kSide, kSide);
  square.fill(QColor(26, 26, 26));
  QPainter painter(&square);
  if (avatar.width() > 0 && avatar.height() > 0) {
    QPixmap part;
    // Integer division gives 0 only for a landscape picture. 400 by 200 is scaled to 3840 by 1920
    // and cut from x 960; 200 by 300 gives 1, is scaled to 1920 by 2880 and cut from y 480.
    if (avatar.height() / avatar.width() < 1) {
      const QPixmap scaled = avatar.scaledToHeight(kSide, Qt::SmoothTransformation);
      part = scaled.copy((scaled.width() - kSide) / 2, 0, kSide, kSide);
    } else {
      const QPixmap scaled = avatar.scaledToWidth(kSide, Qt::SmoothTransformation);
      part = scaled.copy(0, (scaled.height() - kSide) / 2, kSide, kSide);
    }
    // The blur effect works only on a scene item. The scene owns the item and the item owns the
    // effect, so all are freed at the end of the block.
    QGraphicsScene scene;
    auto* item = new QGraphicsPixmapItem(part);
    auto* blur = new QGraphicsBlurEffect;
    blur->setBlurRadius(85.7);
    blur->setBlurHints(QGraphicsBlurEffect::PerformanceHint);
    item->setGraphicsEffect(blur);
    scene.addItem(item);
    scene.render(&painter, QRectF(0, 0, kSide, kSide), QRectF(0, 0, kSide, kSide));
  }
  painter.fillRect(0, 0, kSide, kSide, QColor(0, 0, 0, 104));
  return square;
}

// Scales the square to the longer side and cuts the middle, so the target is filled without
// distortion. For 800 by 550 it becomes 800 by 800 and is cut from y 125. An empty size or picture
// gives a null pixmap.
QPixmap YCallMainWindowVideo_v2::coverPicture(const QPixmap& square, const QSize& size) {
  if (square.isNull() || size.width() <= 0 || size.height() <= 0) return QPixmap();
  if (size.width() < size.height()) {
    const QPixmap scaled = square.scaledToHeight(size.height(), Qt::SmoothTransformation);
    return scaled.copy((scaled.width() - size.width()) / 2, 0, size.width(), size.height());
  }
  const QPixmap scaled = square.scaledToWidth(size.width(), Qt::SmoothTransformation);
  return scaled.copy(0, (scaled.height() - size.height()) / 2, size.width(), size.height());
}

void YCallMainWindowVideo_v2::rebuildBackground() {
  if (!backgroundLabel_) return;
  // A null picture means it must be built. The blur thus runs once per avatar and not on every
  // resize.
  if (backgroundPicture_.isNull()) backgroundPicture_ = buildBackgroundPicture(partnerAvatar_);
  backgroundLabel_->setPixmap(coverPicture(backgroundPicture_, backgroundLabel_->size()));
}

// ---------------------------------------------------------------- avatars and frames

void YCallMainWindowVideo_v2::_updateLocalAvatar(QPixmap pixmap) {
  // An avatar that arrives while shown_ is false is dropped, not kept for later.
  if (!shown_) return;
  YCALL_LOG(kLogFlow, "_updateLocalAvatar");
  if (auto local = localView()) local->setAvatar(pixmap);
}

void YCallMainWindowVideo_v2::_updatePartnerAvatar(QPixmap pixmap) {
  if (!shown_) return;
  YCALL_LOG(kLogFlow, "_updatePartnerAvatar");
  partnerAvatar_ = pixmap;
  if (avatar_) avatar_->setPixmap(pixmap);
  if (auto partner = partnerView()) partner->setAvatar(pixmap);
  // Clearing the cache makes rebuildBackground build from the new avatar; otherwise the old one
  // would stay.
  backgroundPicture_ = QPixmap();
  rebuildBackground();
}

// The lock is held while the frame is drawn, so code that swaps the view under the same mutex
// waits. It is not recursive: nothing called here may take it again.
void YCallMainWindowVideo_v2::renderLocalFrame(const webrtc::VideoFrame& frame) {
  std::lock_guard<std::mutex> lock(frameMutex_);
  if (localView_) localView_->renderFrame(frame);
  if (cameraSetting_) cameraSetting_->renderFrame(0, frame);
}

void YCallMainWindowVideo_v2::renderLocalFrameBuffer(const RawVideoFrame& frame) {
  std::lock_guard<std::mutex> lock(frameMutex_);
  if (localView_) localView_->renderFrameBuffer(frame);
}

// One frame feeds both the call view and the mini window, if there is one. The handle matters only
// to the mini window's call.
void YCallMainWindowVideo_v2::renderPartnerFrame(int handle, const webrtc::VideoFrame& frame) {
  std::lock_guard<std::mutex> lock(frameMutex_);
  if (partnerView_) partnerView_->renderFrame(frame);
  if (miniWindow_) miniWindow_->renderFrame(handle, frame);
}

}  // namespace rora_call
