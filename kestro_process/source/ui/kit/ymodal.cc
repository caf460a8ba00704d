/*
 * Builds a dimmed layer that holds a white card and turns presses on the card's buttons into
 * signals. The card raises a signal and the modal passes it on. The close icon, Escape and a left
 * click on the dim area also close the modal, while the three push buttons leave that to the
 * listener. When the card is refitted, a size signal makes the modal fix the frame around it. The
 * modals share one list of the order they were shown in, which decides who answers Escape. Set the
 * title before the content or buttons, because setting a title does not refit the card.
 */
#include "kestro_process/source/ui/kit/ymodal.h"

#include "orlix_call_process/source/ui/control/ypushbutton.h"
#include "kestro_process/source/ui/kit/kittimer.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QList>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace kestro_native {

namespace {

// Modals in the order they were last shown; the last visible one owns the Escape key.
QList<QPointer<YModal>>& showOrder() {
  // The list holds weak pointers and does not own the modals. Hidden modals stay in it, so readers
  // must check both for null and for visibility.
  static QList<QPointer<YModal>> order;
  return order;
}

void clearLayout(QLayout* layout, bool deleteWidgets) {
  // takeAt hands over the layout item but not its widget, so the item is deleted here in either
  // case. Without deleteWidgets the widget is only hidden by close() and can be placed and shown
  // again.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->close();
      if (deleteWidgets) w->deleteLater();
    }
    delete item;
  }
}

}  // namespace

YModalBody::YModalBody(QWidget* parent) : QFrame(parent) {
  initKitResources();
  setObjectName("modalbody");
  // The object name in the selector matters: QLabel derives from QFrame, so a bare QFrame rule
  // would also restyle labels inside the card.
  setStyleSheet("QFrame#modalbody{background: white; border-radius: 4px;}");
  mainLayout = new QVBoxLayout(this);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  mainLayout->setSpacing(0);

  titleBar = new QFrame(this);
  titleBar->setObjectName("titlebar");
  titleBar->setStyleSheet(
      "QFrame#titlebar{border-bottom: 1px solid #e1e4ea; background: white; border-radius: 4px; "
      "border-bottom-left-radius: 0; border-bottom-right-radius: 0;}");
  titleBar->setContentsMargins(0, 0, 0, 0);
  // The bar takes no space until setTitle gives it a height.
  titleBar->setFixedHeight(0);
  titleLayout = new QHBoxLayout(titleBar);
  titleLayout->setContentsMargins(0, 0, 0, 0);
  titleLabel = new QLabel(titleBar);
  titleLabel->setObjectName("titleLbl");
  titleLabel->setStyleSheet("QLabel#titleLbl{font-size: 16px; font-weight: 600; padding: 0 24px; color: #000;}");
  titleLabel->setContentsMargins(0, 0, 0, 0);
  titleLabel->setTextFormat(Qt::PlainText);
  titleLabel->setWordWrap(true);  // a long title takes more lines, never runs under the close icon
  titleLayout->addWidget(titleLabel, 1);
  closeButton = new QPushButton(titleBar);
  closeButton->setIcon(QIcon(":/icon/resources/svg/ic_close.svg"));
  closeButton->setObjectName("close_icon");
  closeButton->setStyleSheet("QPushButton#close_icon{border:none;background:transparent;}");
  closeButton->setIconSize(QSize(24, 24));
  closeButton->setCursor(Qt::PointingHandCursor);
  titleLayout->addWidget(closeButton, 0, Qt::AlignRight);
  connect(closeButton, &QPushButton::clicked, this, &YModalBody::onCloseClicked);

  mainLayout->addWidget(titleBar);
  contentLayout = new QVBoxLayout();
  contentLayout->setSpacing(0);
  contentLayout->setContentsMargins(0, 4, 0, 4);
  mainLayout->addLayout(contentLayout, 1);
}

void YModalBody::setTitle(const QString& title) {
  titleLabel->setText(title);
  // The label's lines at the width the bar leaves it beside the close icon.
  const QMargins m = titleLayout->contentsMargins();
  // The width is worked out from the fixed card width because the layout may not have run yet.
  // With a spacing of 6 and a 30 px button, 440 - 0 - 0 - 6 - 30 leaves 404 px for the text.
  const int width = bodyWidth - m.left() - m.right() - titleLayout->spacing() - closeButton->sizeHint().width();
  titleLabel->setMinimumHeight(0);  // the label's measure never goes below its minimum: free it first
  // Despite its name this is a height in pixels, not a line count. A result of zero or less falls
  // back to the size hint.
  const int lines = titleLabel->heightForWidth(width);
  titleLabel->setFixedHeight(lines > 0 ? lines : titleLabel->sizeHint().height());
  titleBar->setFixedHeight(titleBar->sizeHint().height());
}

void YModalBody::setBodyWidget(QWidget* widget) {
  // The previous content is scheduled for deletion, so never pass the widget that is already in
  // place. Null just empties the card.
  clearLayout(contentLayout, true);
  if (widget) contentLayout->addWidget(widget);
  adjustBodySize();
}

void YModalBody::adjustBodySize() {
  adjustSize();
  // The width stays at 440 whatever the content asks for; only the height follows the layout. The
  // signal must follow each refit, or the modal's frame keeps the old size and clips or misplaces
  // the card.
  const QSize size(bodyWidth, sizeHint().height());
  resize(size);
  emit onUpdateSize(size);
}

void YModalBody::prepareButtonArea() {
  const bool compact = buttonSizeMode == 1;
  const int height = compact ? compactButtonAreaHeight : buttonAreaHeight;
  const int margin = compact ? compactButtonAreaMargin : buttonAreaMargin;
  if (!buttonArea) {
    buttonArea = new QFrame(this);
    buttonArea->setStyleSheet(
        "background: transparent;border-bottom-left-radius: 4px; border-bottom-right-radius: 4px;");
    buttonLayout = new QHBoxLayout(buttonArea);
    buttonLayout->setAlignment(Qt::AlignRight);
    buttonLayout->setSpacing(10);
    mainLayout->addWidget(buttonArea, 1, Qt::AlignBottom);
  }
  buttonArea->setFixedHeight(height);
  buttonLayout->setContentsMargins(margin, margin, margin, margin);
  // Takes the buttons out without deleting them, since placeButton puts the same objects back in a
  // fresh order.
  clearLayout(buttonLayout, false);
}

// Creates, reuses or drops one button. The caller must store the result: it is null once the text
// is empty, and the old pointer is then due for deletion. The slot has to be a SLOT() string, as
// the connection is made by name.
YPushButton* YModalBody::placeButton(YPushButton* button, const QString& text, int type, const char* slot) {
  if (text.isEmpty()) {
    if (button) button->deleteLater();
    return nullptr;
  }
  if (!button) {
    button = new YPushButton(buttonArea);
    // Connected only on creation; doing it on reuse as well would report one click several times.
    connect(button, SIGNAL(clicked()), this, slot);
  }
  buttonLayout->addWidget(button);
  button->setText(text);
  button->setType(type);
  button->setSize(buttonSizeMode);
  // Needed for reused buttons, which clearLayout closed, and for new ones added while the card is
  // already visible.
  button->show();
  return button;
}

void YModalBody::setButtonTexts(const QString& primaryText, int primaryType, const QString& secondaryText,
                                int secondaryType, const QString& extraText, int extraType) {
  const bool any = !primaryText.isEmpty() || !secondaryText.isEmpty() || !extraText.isEmpty();
  // With three empty texts no area is created, so a card without buttons ends at its content.
  if (any) prepareButtonArea();
  // The placing order is the order on screen: extra on the left, then secondary, with primary at
  // the far right.
  extraButton = placeButton(extraButton, extraText, extraType, SLOT(onExtraClicked()));
  secondaryButton = placeButton(secondaryButton, secondaryText, secondaryType, SLOT(onSecondaryClicked()));
  primaryButton = placeButton(primaryButton, primaryText, primaryType, SLOT(onPrimaryClicked()));
  adjustBodySize();
}

void YModalBody::setTexts(const QString& primary, const QString& secondary, const QString& extra) {
  setButtonTexts(primary, 0, secondary, 1, extra, 3);
}

void YModalBody::setButtonSizeMode(int mode) {
  buttonSizeMode = mode;
  for (YPushButton* b : {primaryButton, secondaryButton, extraButton})
    if (b) b->setSize(mode);
  // Area and margins change together so that the buttons keep their room: 80 - 2 * 20 and 60 - 2 *
  // 10 both leave 40 px.
  if (buttonArea) buttonArea->setFixedHeight(mode == 1 ? compactButtonAreaHeight : buttonAreaHeight);
  if (buttonLayout) {
    const int m = mode == 1 ? compactButtonAreaMargin : buttonAreaMargin;
    buttonLayout->setContentsMargins(m, m, m, m);
  }
}

void YModalBody::setButtonEnabled(bool enabled, int which) {
  auto apply = [enabled](YPushButton* b) {
    if (b) b->setEnabledStyled(enabled);
  };
  switch (which) {
    case 1: apply(primaryButton); break;
    case 2: apply(secondaryButton); break;
    case 3: apply(extraButton); break;
    default:
      apply(primaryButton);
      apply(secondaryButton);
      apply(extraButton);
  }
}

void YModalBody::setPrimaryText(const QString& text) {
  // Changes the caption in place and does nothing without a button. Unlike setButtonTexts, an
  // empty text does not remove it.
  if (primaryButton) primaryButton->setText(text);
}

void YModalBody::setExtraText(const QString& text) {
  if (extraButton) extraButton->setText(text);
}


void YModalBody::onCloseClicked() { emit onClose(); }
void YModalBody::onExtraClicked() { emit onExtraClick(); }
void YModalBody::onPrimaryClicked() { emit onPrimaryClick(); }
void YModalBody::onSecondaryClicked() { emit onSecondaryClick(); }

YModal::YModal(QWidget* parent) : QFrame(parent), savedParent(parent) {
  setObjectName("modal");
  setStyleSheet("QFrame#modal {background: rgba(0,0,0,0.6);}");
  contentFrame = new QFrame();
  contentFrame->setContentsMargins(0, 0, 0, 0);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The layout gives the parentless frame its parent. As the frame has a fixed size after the
  // first refit, the layout centres it in the modal.
  layout->addWidget(contentFrame);
  body = new YModalBody(contentFrame);
  connect(body, &YModalBody::onClose, this, &YModal::onCloseClicked);
  connect(body, &YModalBody::onPrimaryClick, this, &YModal::onPrimaryClicked);
  connect(body, &YModalBody::onSecondaryClick, this, &YModal::onSecondaryClicked);
  connect(body, &YModalBody::onExtraClick, this, &YModal::onExtraClicked);
  connect(body, &YModalBody::onUpdateSize, this, &YModal::onUpdateSize);
  // Filtering the whole application lets the modal see the window's resizes and Escape wherever
  // the focus is.
  qApp->installEventFilter(this);
  if (parent) setParent(parent);
  hide();
}

YModal::~YModal() {
  qApp->removeEventFilter(this);
  showOrder().removeAll(QPointer<YModal>(this));
}

void YModal::setTitle(const QString& title) { body->setTitle(title); }
void YModal::setBodyWidget(QWidget* widget) { body->setBodyWidget(widget); }
void YModal::setTexts(const QString& p, const QString& s, const QString& e) { body->setTexts(p, s, e); }
void YModal::setButtonTexts(const QString& p, int pt, const QString& s, int st, const QString& e, int et) {
  body->setButtonTexts(p, pt, s, st, e, et);
}
void YModal::setButtonState(bool enabled, int which) { body->setButtonEnabled(enabled, which); }
void YModal::adjustBodySize() { body->adjustBodySize(); }
void YModal::adjustBody() {
  body->adjustSize();
  update();
}

QWidget* YModal::targetWindow() const {
  QWidget* p = parentWidget();
  return p ? p->window() : const_cast<YModal*>(this);
}

void YModal::showModal() {
  QWidget* target = targetWindow();
  // Moving to the top-level window lets the layer cover all of it, not just the parent widget.
  // Changing the parent hides a widget, so show() has to come after this.
  if (target != this) setParent(target);
  resize(target->size());
  show();
  raise();
  auto& order = showOrder();
  // Removing first keeps one entry per modal and moves a modal shown again to the end.
  order.removeAll(QPointer<YModal>(this));
  order.append(QPointer<YModal>(this));
}

void YModal::hideModal() {
  // The weak pointer skips this step if the original parent has been destroyed meanwhile.
  if (savedParent) setParent(savedParent);
  hide();
}

YModal* YModal::topVisible() {
  const auto& order = showOrder();
  for (int i = order.size() - 1; i >= 0; --i) {
    // For example, with A visible, then B hidden, then a null entry, the loop passes the last two
    // and returns A.
    YModal* m = order.at(i);
    if (m && m->isVisible()) return m;
  }
  return nullptr;
}

bool YModal::eventFilter(QObject* watched, QEvent* event) {
  // A modal without a parent is its own target and must not react to its own resize. Returning
  // false lets the window handle the event too.
  if (event->type() == QEvent::Resize && watched == targetWindow() && watched != this) {
    auto* re = static_cast<QResizeEvent*>(event);
    qDebug("modal follows window resize %dx%d (was %dx%d)", re->size().width(), re->size().height(),
           re->oldSize().width(), re->oldSize().height());
    resize(re->size());
    return false;
  }
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // Only the visible modal on top answers Escape; hidden ones and those beneath ignore it.
    if (topVisible() != this) return false;
    // Listeners may call deleteLater on the modal but must not delete it directly, because close()
    // still runs on it afterwards.
    emit onClose();
    close();
    // Stops the event here. Otherwise the filter of a modal beneath could run next, find itself on
    // top and close as well.
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

void YModal::mousePressEvent(QMouseEvent* event) {
  // Presses on the card do not get here, because the card's own handler swallows them.
  if (event->button() == Qt::LeftButton) {
    emit onClose();
    close();
  }
  QFrame::mousePressEvent(event);
}

void YModal::onCloseClicked() {
  emit onClose();
  close();
}
void YModal::onPrimaryClicked() { emit onPrimaryClick(); }
void YModal::onSecondaryClicked() { emit onSecondaryClick(); }
void YModal::onExtraClicked() { emit onExtraClick(); }
void YModal::onUpdateSize(QSize size) { contentFrame->setFixedSize(size); }

}  // namespace kestro_native
