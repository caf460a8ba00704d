#include "orlix_call_process/source/ui/control/toastcorner.h"

#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "orlix_call_process/source/communication/ymessagetransfer.h"
#include "orlix_call_process/source/ui/control/yavatar.h"
#include "orlix_call_process/source/ui/windows/ywindowhelpers.h"

namespace rora_call {
namespace {

constexpr int kSlotGap = 5;
constexpr int kMaxPending = 4;  // a fifth waiting card drops the oldest

QFont cardFont(const QFont& base, int weight) {
  QFont font(base);
  font.setPixelSize(16);
  font.setFamily("Segoe UI");
  font.setWeight(weight);
  return font;
}

QRect primaryScreenGeometry(bool available) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return QRect();
  return available ? screen->availableGeometry() : screen->geometry();
}

}  // namespace

SingleShot qtSingleShot() {
  return [](int ms, QObject* context, std::function<void()> action) {
    QTimer::singleShot(ms, context, std::move(action));
  };
}

ToastCorner::ToastCorner(const QString& name, const QString& message, const QPixmap& avatar, int durationMs,
                         QObject* avatarSource)
    : QLabel(nullptr), durationMs(durationMs) {
  setAlignment(Qt::AlignCenter);
  setMinimumSize(315, 80);
  auto* container = new QWidget(this);
  container->setObjectName("container");
  container->setStyleSheet("#container{background-color:palette(base);}");
  container->setMinimumSize(300, 70);
  auto* cardLayout = new QHBoxLayout(this);
  cardLayout->addWidget(container);
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(20);
  shadow->setOffset(0, 0);
  setGraphicsEffect(shadow);

  // Names are chosen by peers: plain text only.
  nameLabel_ = new QLabel(container);
  nameLabel_->setTextFormat(Qt::PlainText);
  nameLabel_->setFont(cardFont(font(), 75));
  nameLabel_->setFixedHeight(24);
  nameLabel_->setText(elidedText(name, cardFont(font(), 50), 150));

  avatar_ = new YAvatar(container);
  avatar_->setFixedSize(48, 48);
  avatar_->setPixmap(avatar);
  if (avatarSource) {
    if (avatarSource->metaObject()->indexOfSignal("returnPixmapAvatar(QPixmap)") >= 0) {
      connect(avatarSource, SIGNAL(returnPixmapAvatar(QPixmap)), avatar_, SLOT(receivePixmapAvatar(QPixmap)));
    }
  }

  closeButton_ = new QPushButton(container);
  closeButton_->setFixedSize(20, 20);
  closeButton_->setCursor(Qt::PointingHandCursor);
  closeButton_->setStyleSheet(
      "QPushButton{background-color: transparent ;border: solid 0.5px #ffffff;}\nQPushButton:hover{background-color: "
      "rgba(0,0,0,100);border: solid 0.5px rgba(0,0,0,100);}");
  closeButton_->setFlat(true);
  closeButton_->setIcon(QIcon(":/icon/resources/offical/close_gray.svg"));
  closeButton_->setIconSize(QSize(20, 20));
  connect(closeButton_, &QPushButton::clicked, this, &ToastCorner::hideAnimation);

  auto* messageLine = new QHBoxLayout();
  messageLine->setAlignment(Qt::AlignLeft);
  messageLine->setMargin(0);
  messageLine->setSpacing(0);
  auto* icon = new QLabel(container);
  icon->setFixedSize(24, 24);
  icon->setPixmap(QIcon(":/icon/resources/svg/endcall.svg").pixmap(24, 24));
  messageLine->addWidget(icon);
  messageLabel_ = new QLabel(container);
  messageLabel_->setTextFormat(Qt::PlainText);
  messageLabel_->setFont(cardFont(font(), 50));
  messageLabel_->setMargin(0);
  messageLabel_->setMinimumWidth(220);
  messageLabel_->setWordWrap(true);
  messageLabel_->setText(message);
  messageLine->addWidget(messageLabel_);

  auto* row = new QHBoxLayout(container);
  row->setContentsMargins(5, 2, 2, 10);
  row->setSpacing(5);
  row->addWidget(avatar_);
  auto* texts = new QVBoxLayout();
  texts->setMargin(0);
  texts->setSpacing(0);
  texts->setAlignment(Qt::AlignLeft);
  texts->addWidget(nameLabel_, 0, Qt::AlignBottom);
  texts->addLayout(messageLine);
  row->addLayout(texts);
  row->addWidget(closeButton_, 0, Qt::AlignRight | Qt::AlignTop);
  adjustSize();
}

QRect ToastCorner::slotRect(const QRect& screen, const QRect& available, const QSize& card, int slot) {
  const int top = available.y() + available.height() - (slot + 1) * card.height() - kSlotGap * slot;
  return QRect(screen.x() + screen.width() - card.width(), top, card.width(), card.height());
}

QRect ToastCorner::belowRect(const QRect& screen, const QSize& card) {
  return QRect(screen.x() + screen.width() - card.width(), screen.y() + screen.height(), card.width(),
               card.height());
}

QRect ToastCorner::slotGeometry() const {
  return slotRect(primaryScreenGeometry(false), primaryScreenGeometry(true), size(), slot_);
}

QRect ToastCorner::belowGeometry() const { return belowRect(primaryScreenGeometry(false), size()); }

void ToastCorner::showInSlot(int slot) {
  slot_ = slot;
  showAnimation();
  if (durationMs >= 0) singleShot_(durationMs, this, [this] { hideAnimation(); });
}

void ToastCorner::showAnimation() {
  show();
  slide(belowGeometry(), slotGeometry());
}

void ToastCorner::hideAnimation() {
  if (hiding_) return;
  hiding_ = true;
  show();
  QPropertyAnimation* animation = slide(slotGeometry(), belowGeometry());
  connect(animation, &QPropertyAnimation::finished, this, [this] {
    close();
    deleteLater();
    emit onHidenSignal();
  });
}

QPropertyAnimation* ToastCorner::slide(const QRect& from, const QRect& to) {
  // A slide still running would fight the new one.
  if (geometryAnimation) geometryAnimation->stop();
  geometryAnimation = new QPropertyAnimation(this, "geometry", this);
  geometryAnimation->setDuration(slideMs_);
  geometryAnimation->setEasingCurve(QEasingCurve::Linear);
  geometryAnimation->setStartValue(from);
  geometryAnimation->setEndValue(to);
  geometryAnimation->start(QAbstractAnimation::DeleteWhenStopped);
  return geometryAnimation;
}

ToastCornerManager* ToastCornerManager::instance() {
  static ToastCornerManager* manager = new ToastCornerManager();
  return manager;
}

void ToastCornerManager::setMessageTransfer(std::shared_ptr<YMessageTransfer> link) {
  messageTransfer = std::move(link);
}

int ToastCornerManager::showNotification(const std::string& toUid, const std::string& userId,
                                         const std::string& reason, bool isGroup) {
  if (!messageTransfer) return 0;
  return messageTransfer->showNoti(toUid, userId, reason, isGroup);
}

void ToastCornerManager::addToast(int /*tag*/, const QString& name, const QString& message, const QPixmap& avatar,
                                  QObject* avatarSource, int /*extra*/) {
  auto* card = new ToastCorner(name, message, avatar, timings_.cardMs, avatarSource);
  card->setSlideMs(timings_.slideMs);
  card->setSingleShot(singleShot_);
  if (pending.size() > kMaxPending) delete pending.takeFirst();
  pending.append(card);
  if (usedSlots >= ToastCorner::kSlotCount) {
    singleShot_(timings_.wakeupMs, this, [this] { wakeup(); });
  } else {
    showToast();
  }
}

void ToastCornerManager::showToast() {
  if (pending.isEmpty()) return;
  int slot = -1;
  for (int i = 0; i < ToastCorner::kSlotCount; ++i) {
    if (freeSlots[i]) {
      slot = i;
      break;
    }
  }
  if (slot < 0) return;
  freeSlots[slot] = false;
  ++usedSlots;
  ToastCorner* card = pending.takeFirst();
  connect(card, &ToastCorner::onHidenSignal, this, [this, slot] {
    freeSlots[slot] = true;
    --usedSlots;
    // The slots are empty; a card still waiting shows at its own wake-up.
    if (usedSlots == 0) emit done();
  });
  card->showInSlot(slot);
}

void ToastCornerManager::wakeup() {
  if (pending.isEmpty()) return;
  if (usedSlots < ToastCorner::kSlotCount) {
    showToast();
  } else {
    singleShot_(timings_.wakeupMs, this, [this] { wakeup(); });
  }
}

}  // namespace rora_call
