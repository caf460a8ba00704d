/*
 * Handles the pointer and keyboard on the selected region of the overlay: moving it, typing text
 * onto it, dragging its edges and corners, and the bar of finish actions. The region label turns
 * mouse events into signals in shifted global coordinates, and holds the text entry's state: its
 * box, content, anchor and pixel size. The box reports drags, hovering and changes back to the
 * label, which hands over the finished text through drawAText when the entry is committed. Edges
 * and corners change no geometry themselves; they only report the drag. A tool symbol follows the
 * pointer while a drawing mode is chosen.
 */
#include "screenshot_tool/editor/selection_widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextCursor>

#include <cstdlib>

#include "screenshot_tool/common/ui_texts.h"
#include "screenshot_tool/editor/edit_tools.h"
#include "screenshot_tool/widgets/widget_kit.h"

namespace shot {

namespace {

constexpr int kMaxTextLength = 200;
// Puts the 25 by 25 symbol just above and to the right of the pointer, so it does not cover the
// spot being drawn on.
const QPoint kSymbolOffset(5, -25);

// The three sizes here are the ones onSetWidth can choose. The factor scales the spare height that
// textBoxSize adds below the text.
int sizeFactor(int pixelSize) {
  switch (pixelSize) {
    case 24:
      return 1;
    case 30:
      return 2;
    case 36:
      return 3;
    default:
      return 2;
  }
}

}  // namespace

CustomTextEdit::CustomTextEdit(QWidget* parent) : QTextEdit(parent) {
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
  viewport()->setCursor(Qt::SizeAllCursor);
  setContextMenuPolicy(Qt::NoContextMenu);
}

// The base handler is not called, so a press starts a drag of the box instead of placing the caret
// or selecting text.
void CustomTextEdit::mousePressEvent(QMouseEvent* event) {
  emit enableMovingText(true);
  pressPos_ = event->pos();
}

// The result is the box's new top left in the label's coordinates. With the box at (100, 50), a
// press at (10, 8) and a move to (15, 8), mapToParent gives (115, 58) and the signal carries (105,
// 50).
void CustomTextEdit::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) emit moveText(mapToParent(event->pos()) - pressPos_);
}

void CustomTextEdit::mouseReleaseEvent(QMouseEvent*) { emit enableMovingText(false); }

// Hovering is reported so that the label can hold back new text while the pointer is over the box
// being edited.
void CustomTextEdit::enterEvent(QEvent* event) {
  emit setTextEnable(false);
  QTextEdit::enterEvent(event);
}

void CustomTextEdit::leaveEvent(QEvent* event) {
  emit setTextEnable(true);
  QTextEdit::leaveEvent(event);
}

void CustomTextEdit::keyPressEvent(QKeyEvent* event) {
  // Only the clipboard's plain text is inserted, so pasted formatting never reaches the box. The
  // length limit still applies, through textChanged.
  if (event->matches(QKeySequence::Paste)) {
    insertPlainText(QApplication::clipboard()->text());
    return;
  }
  if (event->key() == Qt::Key_Tab) {
    setPlainText(toPlainText() + QStringLiteral("    "));
    // setPlainText puts the caret back at the start, so it has to be moved behind the added
    // spaces.
    moveCursor(QTextCursor::End);
    return;
  }
  QTextEdit::keyPressEvent(event);
}

SymbolMini::SymbolMini(QWidget* parent, Modes mode, const QColor& colour)
    : QFrame(parent), colour_(colour), mode_(mode) {
  setFixedSize(25, 25);
  setAttribute(Qt::WA_TranslucentBackground);
  // The symbol travels with the pointer over the label; without this it could take mouse events
  // meant for the label.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setObjectName("TransWg");
}

void SymbolMini::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(colour_, 4, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  QFont font("Tahoma");
  font.setPixelSize(18);
  font.setWeight(75);
  painter.setFont(font);
  switch (mode_) {
    case Rectangle:
      painter.drawRect(2, 2, 16, 16);
      break;
    case Ellipse:
      painter.drawEllipse(QRect(2, 2, 16, 16));
      break;
    case Line:
      painter.drawLine(3, 15, 15, 3);
      break;
    case Arrow:
      painter.drawLine(3, 15, 15, 3);
      painter.setPen(Qt::NoPen);
      painter.setBrush(colour_);
      painter.drawPolygon(QPolygon({QPoint(18, 0), QPoint(8, 0), QPoint(18, 10)}));
      break;
    case Text: {
      QPainterPath outline;
      outline.addText(QPointF(1.0, 22.0), font, "A");
      // The outline keeps the letter readable on any picture, and the green part alone picks its
      // shade: red (green 0) gets a white outline, yellow (green 255) a black one.
      painter.strokePath(outline, QPen(colour_.green() < 128 ? Qt::white : Qt::black, 2));
      painter.setPen(colour_);
      painter.drawText(QRect(1, 4, 24, 24), "A");
      break;
    }
    default:
      painter.drawRect(0, 0, 0, 0);
      break;
  }
}

DropRegionPixmap::DropRegionPixmap(QWidget* overlay) : QLabel(overlay), overlay_(overlay) {
  setMouseTracking(true);
  setMargin(0);
  symbol_ = new SymbolMini(this, None, textColor_);
  symbol_->hide();
}

// The minimum starts at 0, so only screens left of or above the origin count: one starting at x =
// -1920 gives minX_ = -1920, while a desktop starting at 0 leaves both values 0.
void DropRegionPixmap::recomputeShift() {
  minX_ = 0;
  minY_ = 0;
  for (const QRect& r : screens_) {
    minX_ = std::min(minX_, r.x());
    minY_ = std::min(minY_, r.y());
  }
}

void DropRegionPixmap::mousePressEvent(QMouseEvent* event) {
  recomputeShift();
  // Recorded before resetMode is emitted, because the release handler needs the mode that was
  // active at the press.
  previousMode_ = currentMode_;
  if (!textAllowed_) return;
  const QPoint shifted = event->globalPos() + shift();
  if (event->button() == Qt::LeftButton) {
    pressOffset_ = event->pos();
    symbol_->hide();
    symbolParked_ = true;
    if (currentMode_ == Text && textMoveIdle_) {
      symbolParked_ = false;
      textStep(shifted);
    }
  } else if (event->button() == Qt::RightButton) {
    emit resetMode();
    moveDisabled_ = false;
    setCursor(Qt::SizeAllCursor);
  }
  emit setMousePress(shifted.x(), shifted.y());
}

// Runs one click of the text tool, with the position in shifted coordinates. With no box open the
// click opens one; with a box open it commits that text at its own anchor and opens nothing, so
// the next text takes another click. Nothing opens or commits while the region can still be moved.
void DropRegionPixmap::textStep(QPoint at) {
  lastPress_ = at;
  if (resetTextAnchor_) {
    lastAnchor_ = at;
    textAnchor_ = at;
    resetTextAnchor_ = false;
  } else {
    lastAnchor_ = textAnchor_;
  }
  if (!moveDisabled_) return;
  if (textActive_) {
    commitText(lastAnchor_);
    lastAnchor_ = at;
    return;
  }
  textAnchor_ = at;
  box_ = new CustomTextEdit(this);
  box_->setFont(makeFont(textPixelSize_, 0));
  box_->setObjectName("TransWg");
  box_->setTextColor(textColor_);
  QPalette palette = box_->palette();
  palette.setColor(QPalette::Text, textColor_);
  box_->setPalette(palette);
  box_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  box_->viewport()->setAutoFillBackground(false);
  // The anchor is kept shifted, so the shift is taken off again before mapping into the label.
  box_->move(mapFromGlobal(at - shift()));
  box_->setPlainText(QString());
  box_->show();
  box_->setFocus();
  box_->setFixedSize(30, 40);
  boxWidth_ = 30;
  boxHeight_ = 40;
  // Connected after the setup, so the setPlainText above does not run onUpdateTextEditArea and the
  // box keeps its starting size until the text changes.
  connect(box_, &CustomTextEdit::enableMovingText, this, &DropRegionPixmap::onEnableMovingText);
  connect(box_, &CustomTextEdit::moveText, this, &DropRegionPixmap::onMovingText);
  connect(box_, &CustomTextEdit::setTextEnable, this, &DropRegionPixmap::onSetEnableCreateText);
  connect(box_, &QTextEdit::textChanged, this, &DropRegionPixmap::onUpdateTextEditArea);
  textActive_ = true;
  symbol_->hide();
  textBoxOpen_ = true;
}

// Callers check textActive_ first. The text and box size are sent before they are cleared, and an
// empty text is sent too.
void DropRegionPixmap::commitText(QPoint anchor) {
  // The box may take the pointer with it, so its leave event never comes; the engine's drawTextEnd(false)
  // that follows a non-empty text blocks new text again until the text is drawn.
  textAllowed_ = true;
  emit drawAText(textContent_, QRect(anchor.x() + 5, anchor.y() + 5, boxWidth_, boxHeight_));
  if (box_) {
    // Disconnecting first keeps late signals of the closing box from reaching the label. Deletion
    // waits for the event loop, while box_ is cleared at once so that the null checks in the other
    // handlers hold.
    box_->disconnect(this);
    box_->close();
    box_->deleteLater();
    box_ = nullptr;
  }
  textContent_.clear();
  textActive_ = false;
}

// Ends the entry from outside the label; an open text is committed where its box stands, not
// dropped.
void DropRegionPixmap::onTerminateTextEditArea(bool showSymbol) {
  if (textActive_) commitText(textAnchor_);
  textBoxOpen_ = false;
  symbol_->setVisible(showSymbol);
}

QSize DropRegionPixmap::textBoxSize(const QString& text, const QFont& font, int pixelSize) {
  const int k = sizeFactor(pixelSize);
  const QFontMetrics metrics(font);
  const QStringList lines = text.split(QLatin1Char('\n'));
  int longest = 0;
  for (const QString& line : lines) longest = std::max(longest, metrics.horizontalAdvance(line));
  const int width = (longest > 0 ? longest : metrics.horizontalAdvance(text)) + 10;
  const int h = (lines.size() * metrics.height()) / k + 15;
  return QSize(width, k * h);
}

void DropRegionPixmap::onUpdateTextEditArea() {
  if (!box_) return;
  textContent_ = box_->toPlainText();
  if (textContent_.size() > kMaxTextLength) {
    textContent_ = textContent_.left(kMaxTextLength);
    // Without the blocker, setPlainText would emit textChanged and enter this method again.
    const QSignalBlocker blocker(box_);
    box_->setPlainText(textContent_);
    box_->moveCursor(QTextCursor::End);
  }
  const QSize size = textBoxSize(textContent_, box_->font(), textPixelSize_);
  boxWidth_ = size.width();
  boxHeight_ = size.height();
  box_->setFixedSize(size);
}

void DropRegionPixmap::onSetWidth(int w) {
  // The tool width doubles as the text size: 6 gives 30 pixels, 10 gives 36 and any other width
  // 24. An open box is refitted at once.
  textPixelSize_ = w == 6 ? 30 : w == 10 ? 36 : 24;
  if (box_) {
    box_->setFont(makeFont(textPixelSize_, 0));
    onUpdateTextEditArea();
  }
}

void DropRegionPixmap::onSetColor(QColor c) {
  textColor_ = c;
  symbol_->setColour(c);
  symbol_->update();
}

void DropRegionPixmap::onMovingText(QPoint topLeft) {
  if (!box_) return;
  box_->move(topLeft);
  recomputeShift();
  // The anchor follows the box, so the text is later drawn where the box was dropped and not where
  // it was first opened.
  textAnchor_ = mapToGlobal(topLeft) + shift();
}

void DropRegionPixmap::onGetMode(Modes m) {
  currentMode_ = m;
  symbol_->setMode(m);
  if (isShapeMode(m) || m == Text) {
    symbolParked_ = false;
    setCursor(Qt::CrossCursor);
  } else {
    symbolParked_ = true;
  }
  // Skipped only when Text is chosen with no box open. In the other cases a text being typed is
  // committed, so changing tools does not lose it.
  if (!(m == Text && !textActive_)) {
    if (textActive_) commitText(textAnchor_);
    textBoxOpen_ = false;
    symbol_->show();
  }
  resetTextAnchor_ = true;
  // Places the symbol at once, since the pointer may not move after the mode is chosen.
  placeSymbol(mapFromGlobal(QCursor::pos()));
}

void DropRegionPixmap::placeSymbol(QPoint at) {
  symbol_->move(at + kSymbolOffset);
  symbol_->update();
  symbol_->show();
}


void DropRegionPixmap::disableMove(bool b) {
  moveDisabled_ = b;
  if (!b) setCursor(Qt::SizeAllCursor);
}

// A left drag has two meanings: it moves the region while moving is enabled, and otherwise passes
// shifted positions on for drawing.
void DropRegionPixmap::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() & Qt::LeftButton) {
    if (!moveDisabled_) {
      const QRect area = overlay_ ? overlay_->geometry() : QRect(QPoint(0, 0), size());
      const int nx = event->globalPos().x() - pressOffset_.x();
      const int ny = event->globalPos().y() - pressOffset_.y();
      // The axes are tested separately, so a region held at one side can still slide along it. A
      // step that would leave the overlay is dropped, not clamped: in an overlay 1920 wide
      // starting at 0, a region 300 wide accepts nx from 0 to 1620.
      if (nx >= area.x() && nx - area.x() + width() <= area.width()) move(nx - area.x(), y());
      if (ny >= area.y() && ny - area.y() + height() <= area.height()) move(x(), ny - area.y());
      // The second point lies just past the region: at (100, 50) with size 300 by 200 it is (400,
      // 250).
      emit drag(pos(), QPoint(x() + width(), y() + height()));
    } else {
      const QPoint shifted = event->globalPos() + shift();
      emit setMouseMove(shifted.x(), shifted.y());
    }
  }
  if (detectEnabled_) emit detect(event->globalPos());
  if (!symbolParked_ && pointerInside_ && !textBoxOpen_) placeSymbol(event->pos());
}

void DropRegionPixmap::mouseReleaseEvent(QMouseEvent* event) {
  if (!moveDisabled_) emit releaseMove();
  emit setMouseRelease(event->globalPos().x(), event->globalPos().y());
  if ((isShapeMode(currentMode_) || currentMode_ == Text) && pointerInside_ && !textBoxOpen_) {
    placeSymbol(event->pos());
    symbolParked_ = false;
  }
  // A right click made with a tool active only resets the mode; one made with no mode chosen
  // closes the screenshot.
  if (event->button() == Qt::RightButton && previousMode_ == None) emit closeScreenshot();
}

void DropRegionPixmap::enterEvent(QEvent* event) {
  pointerInside_ = true;
  if (!moveDisabled_) setCursor(Qt::SizeAllCursor);
  QLabel::enterEvent(event);
}

void DropRegionPixmap::leaveEvent(QEvent* event) {
  // A drag keeps sending moves after the pointer has left, and this flag stops them from showing
  // the symbol again.
  pointerInside_ = false;
  symbol_->hide();
  QLabel::leaveEvent(event);
}

BorderScreenShot::BorderScreenShot(QWidget* parent, int kind) : QFrame(parent) {
  setObjectName("TransWg");
  setKind(kind);
}

void BorderScreenShot::setKind(int k) {
  kind_ = k;
  // While resizing is disabled the arrow cursor stays; disableResize(false) later picks the cursor
  // from the stored kind.
  if (!resizeDisabled_) setCursor(k == Vertical ? Qt::SizeHorCursor : Qt::SizeVerCursor);
}

void BorderScreenShot::disableResize(bool b) {
  resizeDisabled_ = b;
  if (b) {
    setCursor(Qt::ArrowCursor);
  } else {
    setCursor(kind_ == Vertical ? Qt::SizeHorCursor : Qt::SizeVerCursor);
  }
}

void BorderScreenShot::mousePressEvent(QMouseEvent*) { emit clicked(); }

void BorderScreenShot::mouseMoveEvent(QMouseEvent* event) {
  if ((event->buttons() & Qt::LeftButton) && !resizeDisabled_) {
    // Only the axis across the edge is sent, in the edge widget's own coordinates, so the receiver
    // gets an offset from the edge and not a desktop position.
    emit onDragged(kind_ == Vertical ? event->pos().x() : event->pos().y());
  }
}

void BorderScreenShot::mouseReleaseEvent(QMouseEvent*) {
  if (!resizeDisabled_) emit onReleaseMove();
}

CornerScreenshot::CornerScreenshot(QWidget* parent) : QFrame(parent) { setObjectName("TransWg"); }

void CornerScreenshot::mousePressEvent(QMouseEvent*) { emit clicked(); }

void CornerScreenshot::mouseMoveEvent(QMouseEvent* event) {
  if ((event->buttons() & Qt::LeftButton) && !resizeDisabled_) {
    // Offsets are measured from the point (5, 5) inside the handle: a pointer at (12, 3) reports
    // (7, -2).
    emit onDragged(event->pos().x() - 5, event->pos().y() - 5);
  }
}

void CornerScreenshot::mouseReleaseEvent(QMouseEvent*) {
  if (!resizeDisabled_) emit onReleaseMove();
}

MenuScreenShot::MenuScreenShot(QWidget* overlay, bool, const QString&) : QWidget(overlay) {
  ensureKitResources();
  const bool send2Me = CaptureOptions::instance()->enableSend2Me();
  const bool accept = CaptureOptions::instance()->enableAccept();
  const bool english = UiTexts::instance()->language() == 1;
  // The width must match the buttons added below: 250 with both optional buttons, 214 without send
  // to me, 167 without accept and 131 without either.
  int width = send2Me ? 250 : 214;
  if (!accept) width -= 83;
  outer_ = new QLabel(this);
  outer_->setObjectName("MenuScreenShot_bg");
  outer_->setFixedSize(width, 36);
  auto* inner = new QLabel(outer_);
  inner->setObjectName("MenuScreenShot_bgMenu");
  // Two pixels smaller and moved by one, so the outer label shows as a one-pixel frame.
  inner->setFixedSize(width - 2, 34);
  inner->move(1, 1);
  auto* layout = new QHBoxLayout(inner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setAlignment(Qt::AlignCenter);
  // The order of the calls is the order of the buttons from left to right. Each click goes
  // straight to the given slot of the bar.
  auto add = [&](const QString& normal, const QString& hover, const QString& disabled, int w, int h, int key,
                 void (MenuScreenShot::*slot)()) {
    auto* button = new CustomPushButton(inner, shotImage(normal), shotImage(hover), shotImage(disabled), w, h,
                                        false, false);
    button->setToolTip(UiTexts::instance()->text(key));
    connect(button, &QPushButton::clicked, this, slot);
    layout->addWidget(button, 0, Qt::AlignLeft);
    buttons_.append(button);
  };
  add("capture_icon_cancel", "capture_icon_cancel_selected", "", 19, 18, 0, &MenuScreenShot::onMenuCancelClick);
  add("icon-forward", "icon-forward", "", 18, 18, 7, &MenuScreenShot::onMenuForwardClick);
  if (send2Me) {
    add("capture-icon-sendtome-normal", "capture-icon-sendtome-normal-hover", "", 16, 18, 6,
        &MenuScreenShot::onMenuSend2MeClick);
  }
  add("capture_icon_save", "capture_icon_save_selected", "", 18, 18, 2, &MenuScreenShot::onMenuSaveClick);
  add("capture_icon_copy", "capture_icon_copy_selected", "", 20, 18, 4, &MenuScreenShot::onMenuCopyClick);
  if (accept) {
    auto* separator = new SepLabel(inner);
    separator->makeVertical();
    layout->addWidget(separator, 0, Qt::AlignLeft);
    const QString done = english ? "capture_icon_send_EN" : "capture_icon_send";
    add(done, done + "_selected", done + "_dis", 62, 17, 5, &MenuScreenShot::onMenuAcceptClick);
  }
  setFixedSize(width, 36);
}

QSize MenuScreenShot::menuSize() const { return outer_ ? outer_->size() : QSize(0, 0); }

void MenuScreenShot::showAt(int x, int y) {
  setGeometry(QRect(QPoint(x, y), menuSize()));
  show();
}

// Accepting the press keeps a click between the buttons from passing on to the overlay beneath.
void MenuScreenShot::mousePressEvent(QMouseEvent* event) { event->accept(); }

void MenuScreenShot::enterEvent(QEvent* event) {
  setCursor(Qt::ArrowCursor);
  QWidget::enterEvent(event);
}

ToastScreenShot::ToastScreenShot(QWidget* parent) : QLabel(parent) {
  setObjectName("ToastScreenShot");
  setFont(makeFont(18, 0));
  setText(UiTexts::instance()->text(22));
  setAlignment(Qt::AlignCenter);
  setTextFormat(Qt::PlainText);
}

// Grows the given size where the text needs more room and never shrinks it. A text of 200 by 25
// needs 248 by 57, so a least size of 300 by 40 becomes 300 by 57.
QSize ToastScreenShot::fittedSize(QSize least) const {
  constexpr int kSideMargin = 24;  // clear of the rounded corners
  constexpr int kEndMargin = 16;
  const QRect text = fontMetrics().boundingRect(QRect(0, 0, 10000, 10000), Qt::AlignCenter, this->text());
  return least.expandedTo(QSize(text.width() + 2 * kSideMargin, text.height() + 2 * kEndMargin));
}

// The hint closes as soon as the pointer reaches it, so it does not stay in the way of selecting.
void ToastScreenShot::enterEvent(QEvent* event) {
  QLabel::enterEvent(event);
  close();
}

}  // namespace shot
