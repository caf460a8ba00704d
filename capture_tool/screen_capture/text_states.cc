/*
 * Edits text in place and drags existing actions over the capture. While editing, the text lives
 * in the editor widget; leaving the state, by whatever route, commits it to the actions model from
 * the destructor. The two moving states preview a drag by drawing the action displaced over an
 * image rendered without it, and change the model once, on release. Since the preview overwrites
 * the context's working image, the release rebuilds that image before going idle.
 */
#include "capture_tool/screen_capture/text_states.h"

#include <QDebug>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cstdlib>

#include "capture_tool/common/action_reporter.h"
#include "capture_tool/common/capture_image.h"
#include "capture_tool/screen_capture/actions_model.h"
#include "capture_tool/screen_capture/app_context.h"
#include "capture_tool/screen_capture/selection_states.h"
#include "capture_tool/screen_capture/surface_widget.h"
#include "capture_tool/screen_capture/y_actions.h"

// Tells a drag from a click. A release within 250 ms at an offset of (2, 1) sums to 3 and is a
// click; (2, 2) sums to 4 and is a move, as is a button held for 251 ms with no offset at all.
bool countsAsMove(qint64 heldMs, int dx, int dy) { return heldMs > 250 || std::abs(dx) + std::abs(dy) >= 4; }

namespace {

void toIdle(ApplicationContext* context) {
  if (ApplicationState* next = stateForMode(context->editMode())) context->setState(next, false);
}

// Turns an index of -1 or one past the end into null, so callers can test the action alone.
YAction* actionAtIndex(int index) {
  ActionsModel& model = ActionsModel::instance();
  return index >= 0 && index < model.size() ? model.actionAt(index) : nullptr;
}

// The working image without the action, the action drawn displaced onto it, the view and a frame around it.
void paintMoved(ApplicationContext* context, const QPixmap& background, YAction* action, int dx, int dy) {
  // Draws on a copy, so the background stays without the action and successive moves leave no
  // trail.
  QPixmap image = background;
  if (!image.isNull()) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    action->drawAt(&painter, dx, dy);
  }
  context->setDesktopPixmap(image);
  context->paintSelectionView();
  std::unique_ptr<QPainter> painter(context->newSurfacePainter());
  if (!painter) return;
  painter->setPen(QPen(QColor(203, 203, 203), 1));
  painter->setBrush(Qt::NoBrush);
  painter->drawRect(action->boundingRect().translated(dx, dy).adjusted(-8, -8, 8, 8));
}

}  // namespace

// --- TextEditingState

TextEditingState::TextEditingState(const QPoint& point) : point_(point) {
  qDebug() << "TextEditingState::TextEditingState";
  // This call also sets text_: non-null means an existing text was re-opened, null that a new one
  // is being typed.
  editor_ = context_->createTextEdit(point, text_);
  // Disabled before the rebuild below, so the rebuild already sees it that way; commitText enables
  // it again.
  if (text_) text_->setEnabled(false);
  ActionsModel::instance().rebuildDesktopPixmap();
  context_->setCursorById(1);
  editor_->show();
  context_->showToolBars();
  context_->closeOptionPopups();
}

TextEditingState::~TextEditingState() {
  if (!committed_) commitText();
  if (!editor_) return;
  // The editor may be running the key handler that ended this state: it goes once that has returned.
  const bool focused = editor_->hasFocus();
  editor_->hide();
  editor_->deleteLater();
  if (focused && context_->surface()) context_->surface()->setFocus(Qt::OtherFocusReason);
}

bool TextEditingState::isEditorBlank() const { return !editor_ || editor_->toPlainText().trimmed().isEmpty(); }

// True just for the ring up to 8 px around the editor; a point inside it does not count.
bool TextEditingState::isNearEditor(const QPoint& p) const {
  if (!editor_) return false;
  const QRect r = editor_->geometry();
  return !r.contains(p) && distanceToRect(p.x(), p.y(), r) <= 8.0;
}

void TextEditingState::commitText() {
  if (committed_ || !editor_) return;
  // A re-opened text is updated even when the editor is blank, and is always enabled again. A new
  // text is added only if it holds something other than white space.
  if (text_) {
    text_->setText(editor_->toPlainText());
    text_->setColor(editor_->fontColor());
    text_->setFontSize(editor_->fontSize());
    text_->setEnabled(true);
  } else {
    if (isEditorBlank()) return;
    QFont font = editor_->font();
    font.setPointSize(editor_->fontSize());
    const QMargins m = editor_->contentsMargins();
    ActionsModel::instance().addAction(new ActText(editor_->toPlainText(), font, QRect(point_, editor_->contentSize()),
                                                   editor_->fontColor(), m.left(), m.top(), m.right(), m.bottom()));
    ActionReporter::instance()->logActionById(1090551);
  }
  ActionsModel::instance().rebuildDesktopPixmap();
  committed_ = true;
}

void TextEditingState::onPaint(QPaintEvent*) { context_->paintSelectionView(); }

void TextEditingState::onMouseMove(QMouseEvent* event) {
  const QPoint p = event->pos();
  context_->setCursorById(isNearEditor(p) ? 9 : 1);
}

void TextEditingState::onMousePress(QMouseEvent* event) {
  qDebug() << "TextEditingState::onMousePress";
  if (event->button() != Qt::LeftButton) return;
  const QPoint p = event->pos();
  const QRect selection = context_->selection();
  // The next state is built while this one still exists, thus before the text is committed.
  // MovingTextState therefore gets the editor's geometry now but has to find its action later. A
  // press that hits neither a handle nor the ring ends the editing.
  ApplicationState* next;
  const int handle = hitFrameHandle(p, selection);
  if (handle != 8)
    next = new AreaResizingState(p, handle);
  else if (selection.contains(p) && isNearEditor(p) && !isEditorBlank())
    next = new MovingTextState(p, editor_->geometry(), text_);
  else
    next = stateForMode(context_->editMode());
  if (next) context_->setState(next, false);  // deletes this state, which commits the text first
}

void TextEditingState::onKeyPress(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Escape does not discard the text: replacing this state runs its destructor, which commits.
    if (ApplicationState* next = stateForMode(TextMode)) context_->setState(next, false);
    return;
  }
  ApplicationState::onKeyPress(event);
}

// --- MovingTextState

MovingTextState::MovingTextState(const QPoint& start, const QRect& editorRect, const ActText* text)
    : start_(start), editorRect_(editorRect), text_(text), startTime_(now()), current_(start) {
  context_->hideToolBars();
}

// Put off from the constructor to the first paint or release, because the previous state's
// destructor has not yet committed the text when this state is built. Runs once.
void MovingTextState::preprocess() {
  pending_ = false;
  ActionsModel& model = ActionsModel::instance();
  // The text is the one edited, or a new one its commit added as the newest action. Looking it up by the
  // editor's corner could find a newer action lying over a re-opened text and move that one instead.
  if (text_) {
    index_ = model.indexOf(text_);
  } else {
    index_ = model.isTextAt(model.currentIndex()) ? model.currentIndex() : -1;
  }
  if (index_ < 0) {
    log("preprocess", "Cannot find the text index !");
    return;
  }
  model.commitProvisionalKeepingIndex(index_);
  background_.reset(model.renderWithout(index_));
}

void MovingTextState::onMouseMove(QMouseEvent* event) {
  current_ = event->pos();
  context_->updateSurface();
}

void MovingTextState::onPaint(QPaintEvent*) {
  // A release can arrive before any paint, so onMouseRelease makes the same check.
  if (pending_) preprocess();
  YAction* action = actionAtIndex(index_);
  if (!action || !background_) {
    context_->paintSelectionView();
    return;
  }
  const QPoint d = current_ - start_;
  paintMoved(context_, *background_, action, d.x(), d.y());
}

void MovingTextState::onMouseRelease(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  if (pending_) preprocess();
  const QPoint d = event->pos() - start_;
  // The preview left the action's own position alone, so the whole offset from the press is
  // applied here once.
  if (actionAtIndex(index_) && countsAsMove(now() - startTime_, d.x(), d.y()))
    ActionsModel::instance().moveActionBy(index_, d.x(), d.y());
  ActionsModel::instance().rebuildDesktopPixmap();
  toIdle(context_);  // deletes this state
}

// --- MovingActionState

MovingActionState::MovingActionState(const QPoint& start, int index)
    : start_(start), index_(index), current_(-1024, 0), startTime_(now()) {
  qDebug() << "MovingActionState::MovingActionState";
  ActionsModel& model = ActionsModel::instance();
  // Comes before the render below, so the background is made from the model as this call leaves
  // it.
  model.commitProvisionalKeepingIndex(index_);
  background_ = model.renderWithout(index_);
  context_->hideToolBars();
}

MovingActionState::~MovingActionState() { delete background_; }

void MovingActionState::onMouseMove(QMouseEvent* event) {
  current_ = event->pos();
  context_->updateSurface();
}

void MovingActionState::onPaint(QPaintEvent*) {
  YAction* action = actionAtIndex(index_);
  // The x of -1024 set by the constructor marks that no move has come yet; the plain view is shown
  // until then.
  if (current_.x() == -1024 || !action) {
    context_->paintSelectionView();
    return;
  }
  const QPoint d = current_ - start_;
  paintMoved(context_, *background_, action, d.x(), d.y());
}

void MovingActionState::onMousePress(QMouseEvent*) { qDebug() << "MovingActionState::MovingActionState"; }

void MovingActionState::onMouseRelease(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  ActionsModel& model = ActionsModel::instance();
  const QPoint d = event->pos() - start_;
  // A click without a real move asks the model to replace the action with a recognized shape
  // instead of shifting it by a pixel or two.
  if (actionAtIndex(index_)) {
    if (countsAsMove(now() - startTime_, d.x(), d.y()))
      model.moveActionBy(index_, d.x(), d.y());
    else
      model.replaceWithRecognizedShape(index_);
  }
  // Needed even after a mere click, since an earlier paint may have put the displaced preview into
  // the working image.
  model.rebuildDesktopPixmap();
  toIdle(context_);  // deletes this state
}
