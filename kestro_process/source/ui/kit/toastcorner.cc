#include "kestro_process/source/ui/kit/toastcorner.h"

#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/ui/kit/clickablewidget.h"
#include "kestro_process/source/ui/kit/kitstyle.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/yavatar.h"
#include "orlix_call_process/source/ui/control/toastcorner.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

namespace kestro_native {

namespace {

QRect desktopRect() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->virtualGeometry() : QRect(0, 0, 1920, 1080);
}

QRect availableRect() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1040);
}

QFont noticeFont(const QFont& base, int weight) {
  QFont font = base;
  font.setPixelSize(16);
  font.setFamily(kUiFontFamily);
  font.setWeight(weight);
  return font;
}

}  // namespace

ToastCorner::ToastCorner(int participantId, const QString& name, const QString& text, const QPixmap& picture,
                         int durationMs_, QObject* avatarSource, int iconFlag, KitTimer* timer, int slideMs)
    : QLabel(nullptr), durationMs(durationMs_), timer_(timer ? timer : KitTimer::system()), slideMs_(slideMs) {
  setAlignment(Qt::AlignCenter);
  setMinimumSize(270, 70);
  setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_ShowWithoutActivating);

  nameLabel_ = new QLabel(this);
  nameLabel_->setTextFormat(Qt::PlainText);
  nameLabel_->setFont(noticeFont(font(), 75));
  nameLabel_->setFixedHeight(24);
  nameLabel_->setText(elideText(name, noticeFont(font(), 50), 150, Qt::ElideRight));

  avatar_ = new YAvatar(this);
  avatar_->setFixedSize(48, 48);
  const std::string userId = MeetingUserCache::instance().findIdOf(participantId);
  avatar_->setInitials(name, QString::fromStdString(userId));
  avatar_->setPixmap(picture);
  if (avatarSource) {
    connect(avatarSource, SIGNAL(returnPixmapAvatar(QPixmap)), avatar_, SLOT(receivePixmapAvatar(QPixmap)));
  }

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 0, 10, 0);
  row->setSpacing(10);
  row->setAlignment(Qt::AlignLeft);
  row->addWidget(avatar_);
  auto* column = new QVBoxLayout();
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->setAlignment(Qt::AlignLeft);
  column->addWidget(nameLabel_);
  buildTextRow(column, text, iconFlag);
  row->addLayout(column);
  adjustSize();
}

void ToastCorner::buildTextRow(QVBoxLayout* column, const QString& text, int iconFlag) {
  auto* line = new QHBoxLayout();
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);
  line->setAlignment(Qt::AlignLeft);
  textLabel_ = new QLabel(this);
  textLabel_->setTextFormat(Qt::PlainText);
  textLabel_->setText(text);
  textLabel_->setFont(noticeFont(font(), 50));
  textLabel_->setMargin(0);
  line->addWidget(textLabel_);
  if (iconFlag == 1) {
    textLabel_->setContentsMargins(0, 0, 0, 2);
    icon_ = new YSvgButton(this);
    icon_->setButtonSize(24, 24);
    icon_->setIconSize(24, 24);
    icon_->setCursor(Qt::ArrowCursor);
    icon_->setTintedIcon(":/icon/resources/svg/raisehand.svg", QColor("#0068ff"));
    icon_->setBackgroundColor(Qt::transparent);
    line->addWidget(icon_);
  }
  column->addLayout(line);
}

QRect ToastCorner::restingRect() const {
  return rora_call::ToastCorner::slotRect(desktopRect(), availableRect(), size(), slot_);
}

QRect ToastCorner::belowRect() const { return rora_call::ToastCorner::belowRect(desktopRect(), size()); }

void ToastCorner::startShow(int slot) {
  slot_ = slot;
  showAnimation();
  if (durationMs >= 0) timer_->callAfter(durationMs, this, [this] { hideAnimation(); });
}

void ToastCorner::slide(const QRect& from, const QRect& to, bool closeAfter) {
  show();
  if (slideMs_ <= 0) {
    setGeometry(to);
    if (closeAfter) finishHide();
    return;
  }
  if (animation) animation->stop();
  animation = new QPropertyAnimation(this, "geometry", this);
  animation->setDuration(slideMs_);
  animation->setStartValue(from);
  animation->setEndValue(to);
  if (closeAfter) connect(animation.data(), &QPropertyAnimation::finished, this, &ToastCorner::finishHide);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ToastCorner::showAnimation() { slide(belowRect(), restingRect(), false); }

void ToastCorner::hideAnimation() { slide(restingRect(), belowRect(), true); }

void ToastCorner::finishHide() {
  close();
  deleteLater();
  emit onHidenSignal();
}

ToastCornerManager::ToastCornerManager(KitTimer* timer)
    : slotFree(kSlots, true), timer_(timer ? timer : KitTimer::system()) {}

ToastCornerManager* ToastCornerManager::instance() {
  static ToastCornerManager* manager = new ToastCornerManager();
  return manager;
}

void ToastCornerManager::addToast(int participantId, const QString& name, const QString& text,
                                  const QPixmap& picture, QObject* avatarSource, int iconFlag) {
  auto* notice = new ToastCorner(participantId, name, text, picture, kShowMs, avatarSource, iconFlag, timer_, slideMs_);
  if (waiting.size() > kMaxWaiting - 1) {
    delete waiting.front();
    waiting.pop_front();
  }
  waiting.push_back(notice);
  if (shownCount >= kSlots) {
    timer_->callAfter(kRetryMs, this, [this] { wakeup(); });
  } else {
    showToast();
  }
}

void ToastCornerManager::wakeup() {
  if (waiting.empty()) return;
  if (shownCount < kSlots) {
    showToast();
  } else {
    timer_->callAfter(kRetryMs, this, [this] { wakeup(); });
  }
}

void ToastCornerManager::showToast() {
  int slot = -1;
  for (int i = 0; i < kSlots; ++i) {
    if (slotFree[i]) {
      slot = i;
      break;
    }
  }
  if (slot < 0 || waiting.empty()) return;
  slotFree[slot] = false;
  ++shownCount;
  ToastCorner* notice = waiting.front();
  waiting.pop_front();
  connect(notice, &ToastCorner::onHidenSignal, this, [this, slot] {
    slotFree[slot] = true;
    --shownCount;
  });
  notice->startShow(slot);
}

}  // namespace kestro_native
