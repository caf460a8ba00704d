/*
 * Turns a level and a display mode into a visible icon, a word or both. Each setter stores its
 * value and runs refresh, which fills and shows or hides the two labels and then fits the widget
 * to them. The frame and the icon label both paint through a WidgetPicture and invalidate it when
 * their style changes.
 */
#include "kestro_process/source/ui/kit/ycallsignalwidget.h"
#include "kestro_process/source/ui/kit/kittimer.h"

#include "kestro_process/source/kestro_process/languagemanager.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

namespace kestro_native {

namespace {
struct LevelLook {
  const char* icon;
  int textId;
};
// Indexed by level - 1, so the order from bad to strong must stay.
constexpr LevelLook kLooks[4] = {
    {":/icon/resources/svg/signal-bad.svg", 133},
    {":/icon/resources/svg/signal-weak.svg", 132},
    {":/icon/resources/svg/signal-normal.svg", 131},
    {":/icon/resources/svg/signal-strong.svg", 130},
};
// The icon: a label whose background, frame and picture come from a picture drawn once (it lies
// over a tile's video).
class SignalIconLabel : public QLabel {
 public:
  explicit SignalIconLabel(QWidget* parent) : QLabel(parent) { setAttribute(Qt::WA_NoSystemBackground); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    const QPixmap pix = pixmap(Qt::ReturnByValue);
    // Scaled, disabled or without a picture: as QLabel paints.
    if (pix.isNull() || hasScaledContents() || !isEnabled()) {
      {
        QPainter painter(this);
        WidgetPicture::paintBackground(this, &painter);
      }
      QLabel::paintEvent(event);
      return;
    }
    QPainter painter(this);
    // The pixmap's cacheKey serves as the key, because it differs for a pixmap with other content.
    picture_.paint(this, &painter, pix.cacheKey(), [this, &pix](QPainter* p) {
      WidgetPicture::paintBackground(this, p);
      drawFrame(p);
      // Follows QLabel's own placement: the contents rectangle less the margin, with the alignment
      // mirrored for right-to-left layouts.
      QRect cr = contentsRect();
      cr.adjust(margin(), margin(), -margin(), -margin());
      style()->drawItemPixmap(p, cr, QStyle::visualAlignment(layoutDirection(), alignment()), pix);
    });
  }
  void changeEvent(QEvent* event) override {
    // A new style can change background and frame while the pixmap key stays the same.
    if (event->type() == QEvent::StyleChange) picture_.invalidate();
    QLabel::changeEvent(event);
  }

 private:
  WidgetPicture picture_;
};

}  // namespace

YCallSignalWidget::YCallSignalWidget(QWidget* parent) : QFrame(parent) {
  initKitResources();
  setAttribute(Qt::WA_NoSystemBackground);
  textLabel = new QLabel(this);
  textLabel->setTextFormat(Qt::PlainText);
  textLabel->hide();
  iconLabel = new SignalIconLabel(this);
  iconLabel->hide();
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(5);
  layout->setAlignment(Qt::AlignLeft);
  layout->addWidget(iconLabel);
  layout->addWidget(textLabel);
  setObjectName("signal_frame");
  // The selector must match the object name set above; it also keeps the rule off the child
  // labels.
  setStyleSheet("QFrame#signal_frame {background: transparent; border: none;}");
  refresh();
}

void YCallSignalWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  picture_.paint(this, &painter, 0, [this](QPainter* p) {
    WidgetPicture::paintBackground(this, p);
    drawFrame(p);
  });
}

void YCallSignalWidget::changeEvent(QEvent* event) {
  if (event->type() == QEvent::StyleChange) picture_.invalidate();
  QFrame::changeEvent(event);
}

int YCallSignalWidget::levelOfQuality(int quality) {
  switch (quality) {
    case 5: return 4;
    case 4: return 3;
    case 3: return 2;
    default: return 1;
  }
}

void YCallSignalWidget::setLevel(int value) {
  level = value;
  refresh();
}

void YCallSignalWidget::setDisplayMode(int mode) {
  displayMode = mode;
  refresh();
}

// Level 2 in mode 3 shows the weak icon and text 132. The word is looked up here, so a language
// change appears at the next refresh.
void YCallSignalWidget::refresh() {
  // Guards the table index; a level outside 1 to 4 hides both labels.
  const bool known = level >= 1 && level <= 4;
  const bool wantIcon = displayMode == 1 || displayMode == 3;
  const bool wantText = displayMode == 2 || displayMode == 3;
  if (wantIcon && known) {
    iconLabel->setPixmap(QPixmap(kLooks[level - 1].icon));
    iconLabel->show();
  } else {
    iconLabel->hide();
  }
  if (wantText && known) {
    textLabel->setText(LanguageManager::instance().getText(kLooks[level - 1].textId));
    textLabel->show();
  } else {
    textLabel->hide();
  }
  // Comes after the labels are shown or hidden, because the layout leaves hidden ones out of the
  // size hint.
  setFixedSize(sizeHint());
  // A caller that hid the widget sees it again after setLevel or setDisplayMode.
  show();
}

}  // namespace kestro_native
