// The bottom bar's screen-share button, and the red ring with its caption around a shared screen.
#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QRegion>
#include <QScreen>

#include "kestro_process/source/kestro_common/cache_manager/yinfocache.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/main/ybottombar.h"

namespace kestro_native {

// Handles a click on button 5. The checks run in order: someone else's share blocks even the host,
// a running share of this user turns the click into a stop, and the host restriction comes last,
// so stopping is never refused by it.
void YBottombar::onShareClicked() {
  if (othersSharing) {
    toast(127, 0);
    resetButton(5);
    return;
  }
  if (sharing) {
    stopShareScreen();
    return;
  }
  const YInfoCache& info = YInfoCache::instance();
  // The host passes whatever the two flags say; for anyone else, either flag alone is enough to
  // refuse.
  if (!isHost && (info.shareScreenFlag() || info.isShareScreenBanned())) {
    toast(166, 0);
    return;
  }
  // The picker is built on the first permitted click and reused after that. If the factory is
  // unset or returns null, the click ends below without touching openPopupId, and the next click
  // tries again.
  if (!sharePicker && services_.makeSharePicker) {
    sharePicker = services_.makeSharePicker(uiCallback, this);
    // The factory returns a plain QWidget, so onClose() is looked up by name at run time.
    // closeSharePickerPopup() must therefore stay a declared slot, and renaming either one fails
    // only at run time.
    if (sharePicker) connect(sharePicker, SIGNAL(onClose()), this, SLOT(closeSharePickerPopup()));
  }
  if (!sharePicker) return;
  if (services_.showSharePicker)
    services_.showSharePicker(sharePicker);
  else
    sharePicker->show();
  openPopupId = 5;
}

void YBottombar::closeSharePickerPopup() { closePopup(5); }

// Reached from button 5 while sharing and from the caption's stop button. It does not write the
// sharing flag itself; setSharing(false) does that and removes the ring.
void YBottombar::stopShareScreen() {
  // The share stops on a bad network too: the screen must not go on reaching others against the
  // user's wish while the server cannot be told; toast 28 says the network is down.
  allButtonsNormal();
  if (services_.stopCurrentShare) services_.stopCurrentShare();
  if (!YInfoCache::instance().isNetworkGood()) toast(28, 0);
}

void YBottombar::closeSharePicker() {
  if (sharePicker) sharePicker->close();
}

// Records the share state and brings button 5 and the ring into line with it. The button may be
// missing from the map, in which case the ring is still handled.
void YBottombar::setSharing(bool on) {
  sharing = on;
  auto* share = qobject_cast<YSvgButton*>(buttons.value(5));
  if (on) {
    if (share) {
      share->setActive();
      share->setToolTipId(34);
    }
    createShareScreenBorder();
    // Dropping the previous connection keeps repeated setSharing(true) calls from stacking up; on
    // the first call the handle is empty and this does nothing.
    disconnect(shareEndConnection_);
    shareEndConnection_ =
        connect(SignalSender::instance(), &SignalSender::actionEndMeeting, this, &YBottombar::removeShareBorder);
    return;
  }
  if (share) {
    share->setInactive();
    share->setToolTipId(33);
  }
  removeShareBorder();
}

// Shows the ring and caption only when an entire screen is shared; with no screen index, frames
// left from an earlier share are removed. Existing frames are reused and only placed again.
void YBottombar::createShareScreenBorder() {
  const std::optional<int> source = services_.sharedScreenIndex ? services_.sharedScreenIndex() : std::nullopt;
  if (!source) {
    removeShareBorder();
    return;
  }
  const QList<QScreen*> screens = QGuiApplication::screens();
  QRect area;
  // An index outside the list leaves area empty: with two screens, index 2 gives width 0 and the
  // method returns before building anything.
  if (*source >= 0 && *source < screens.size()) area = screens.at(*source)->geometry();
  if (area.width() < 1 || area.height() < 1) return;

  if (!shareBorder) {
    // Neither frame has a parent, so the bar does not own them as children and removeShareBorder()
    // has to delete them. The ring lets input through to the windows beneath it.
    shareBorder = new QFrame(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                          Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus);
    shareBorder->setFrameStyle(QFrame::Box | QFrame::Plain);
    shareBorder->setStyleSheet("border: 3px solid #db342e;");
  }
  if (!shareCaption) {
    // Unlike the ring, the caption accepts mouse input, because its stop button must be clickable.
    shareCaption = new QFrame(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                           Qt::WindowDoesNotAcceptFocus);
    shareCaption->setStyleSheet("border: none;");
    shareCaption->setFrameStyle(QFrame::Panel | QFrame::Plain);
    shareCaption->setAttribute(Qt::WA_TranslucentBackground);
    shareCaption->setAttribute(Qt::WA_NoSystemBackground);
    auto* row = new QHBoxLayout(shareCaption);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->setAlignment(Qt::AlignCenter);
    QFont font = shareCaption->font();
    font.setPixelSize(12);
    const LanguageManager& texts = LanguageManager::instance();
    captionLabel = new QLabel(texts.getText(91), shareCaption);
    captionLabel->setStyleSheet("background: black; color: white; border-bottom-left-radius: 5px;");
    captionLabel->setContentsMargins(5, 5, 5, 5);
    captionLabel->setFixedHeight(30);
    captionLabel->setAlignment(Qt::AlignCenter);
    captionLabel->setFont(font);
    stopButton = new QPushButton(texts.getText(92), shareCaption);
    stopButton->setStyleSheet(
        "background: red; color: white; border: none; padding: 5px; border-bottom-right-radius: 5px;");
    stopButton->setFixedHeight(30);
    stopButton->setFont(font);
    stopButton->setCursor(Qt::PointingHandCursor);
    stopButton->setIcon(QIcon(":/icon/resources/svg/stop.svg"));
    connect(stopButton, &QPushButton::clicked, this, &YBottombar::stopShareScreen);
    row->addWidget(captionLabel);
    row->addWidget(stopButton);
  }
  shareBorder->setGeometry(area);
  // The mask cuts the middle out, leaving the 3 px edge that matches the style sheet's border. On
  // a 1920x1080 screen the hole is 1914x1074, starting at (3, 3).
  const QRegion ring = QRegion(0, 0, area.width(), area.height()) -
                       QRegion(3, 3, area.width() - 6, area.height() - 6);
  shareBorder->setMask(ring);
  shareBorder->show();
  shareCaption->setFixedSize(350, 30);
  // Centres the caption on the screen's top edge: with x 0 and width 1920, the left side is 960 -
  // 175 = 785. Adding area.x() keeps it on the right screen when there are several.
  shareCaption->move(area.x() + area.width() / 2 - shareCaption->width() / 2, area.y());
  shareCaption->show();
}

// Can be called at any time, also twice, since null pointers are skipped. deleteLater() waits for
// the event loop, so a removal that starts in the stop button's own click does not destroy the
// button while it is still emitting.
void YBottombar::removeShareBorder() {
  for (QWidget* w : {static_cast<QWidget*>(shareBorder), static_cast<QWidget*>(stopButton),
                     static_cast<QWidget*>(captionLabel), static_cast<QWidget*>(shareCaption)}) {
    if (!w) continue;
    w->close();
    w->deleteLater();
  }
  // The pointers must be cleared, as createShareScreenBorder() takes a non-null one to mean that
  // the frame can be reused.
  shareBorder = nullptr;
  stopButton = nullptr;
  captionLabel = nullptr;
  shareCaption = nullptr;
}

}  // namespace kestro_native
