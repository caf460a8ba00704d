/*
 * Connects Qt's window events to the capture's state machine and provides the text box used for
 * inline editing. The window makes no decisions about input: it looks up the context's current
 * state for each event and passes the event on. The text box resizes itself on every text change
 * and, on the copy shortcut, ends the editing and gives the same key to the state that follows.
 */
#include "capture_tool/screen_capture/surface_widget.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>

#include <memory>

#include "capture_tool/common/logger.h"
#include "capture_tool/common/tool_utils.h"
#include "capture_tool/screen_capture/app_context.h"
#include "capture_tool/screen_capture/app_state.h"
#include "capture_tool/screen_capture/selection_states.h"

SurfaceWidget::SurfaceWidget(QWidget* parent) : QWidget(parent), context_(ApplicationContext::instance()) {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setMouseTracking(true);
}

// The state is looked up per event because handlers replace it; with no current state the event is
// dropped.
#define FORWARD_TO_STATE(handler, Event, call)      \
  void SurfaceWidget::handler(Event* event) {       \
    if (ApplicationState* state = context_->state()) \
      state->call(event);                           \
  }
FORWARD_TO_STATE(paintEvent, QPaintEvent, onPaint)
FORWARD_TO_STATE(mouseMoveEvent, QMouseEvent, onMouseMove)
FORWARD_TO_STATE(mousePressEvent, QMouseEvent, onMousePress)
FORWARD_TO_STATE(mouseReleaseEvent, QMouseEvent, onMouseRelease)
FORWARD_TO_STATE(mouseDoubleClickEvent, QMouseEvent, onDoubleClick)
FORWARD_TO_STATE(keyPressEvent, QKeyEvent, onKeyPress)
FORWARD_TO_STATE(keyReleaseEvent, QKeyEvent, onKeyRelease)
#undef FORWARD_TO_STATE

void SurfaceWidget::closeEvent(QCloseEvent* event) {
  Logger::instance()->fatal(logLine("SurfaceWidget", "closeEvent", " - quit using Alt+F4"));
  event->ignore();
  context_->cancelCapture();
}

WrapContentTextEdit::WrapContentTextEdit(QWidget* parent, int pointSize, const QColor& color)
    : QTextEdit(parent), pointSize_(pointSize), color_(color) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
  setStyleSheet(textStyleSheet(pointSize_, color_));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(this, &QTextEdit::textChanged, this, &WrapContentTextEdit::onTextChanged);
  viewport()->setAutoFillBackground(false);
  onTextChanged();
}

QSize WrapContentTextEdit::contentSize() const {
  QFont f = font();
  f.setPointSize(pointSize_);
  return textBlockSize(toPlainText(), f);
}

// Leaves room to the right of the text for further typing. With an H 10 px wide and text of 60 ×
// 20 the box becomes 30 + 60 + 8 = 98 by 28.
void WrapContentTextEdit::onTextChanged() {
  setStyleSheet(textStyleSheet(pointSize_, color_));
  QFont f = font();
  f.setPointSize(pointSize_);
  const QSize text = textBlockSize(toPlainText(), f);
  setFixedSize(3 * QFontMetrics(f).horizontalAdvance('H') + text.width() + 8, text.height() + 8);
}

// Catches the shortcut before QTextEdit can copy just the text selected in the box.
bool WrapContentTextEdit::event(QEvent* event) {
  if (event->type() != QEvent::KeyPress || !static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy))
    return QTextEdit::event(event);
  ApplicationContext* context = ApplicationContext::instance();
  // Ends the text state, which commits the text and releases this editor once this handler has returned.
  context->setState(new EditModeState(), true);
  // Asks the context again, since setState has just replaced the state; the key goes to the idle
  // state.
  if (ApplicationState* state = context->state()) state->onKeyPress(static_cast<QKeyEvent*>(event));
  return true;
}

void WrapContentTextEdit::contextMenuEvent(QContextMenuEvent* event) {
  // The caller owns the menu, and exec returns once it has closed, so it can be released at the
  // end of this scope.
  std::unique_ptr<QMenu> menu(createStandardContextMenu());
  menu->setStyleSheet("color: black; font-size: 12px ");
  menu->exec(event->globalPos());
}
