/*
 * Takes the capture from the first dimmed screen, through dragging out a band, to the idle state
 * over a finished selection. The band and resize states keep their rectangle to themselves while
 * the button is down and store it in the context on release; the idle state then copies it from
 * there, so storing must come before going idle. A band too small to count leads back to idle if a
 * selection already exists, otherwise to a first state. States are heap-allocated and handed to
 * the context's setState, which deletes the one running, so a handler must not touch its members
 * after that call.
 */
#include "capture_tool/screen_capture/selection_states.h"

#include <QDebug>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

#include "capture_tool/common/action_reporter.h"
#include "capture_tool/common/capture_image.h"
#include "capture_tool/common/language_manager.h"
#include "capture_tool/common/logger.h"
#include "capture_tool/screen_capture/actions_model.h"
#include "capture_tool/screen_capture/app_context.h"
#include "capture_tool/screen_capture/text_states.h"

// Returns the index of the nearest handle. The middle handles use halved integer coordinates, so
// on a small frame they crowd the corners: with left 0 and right 8 the top middle is at x 4, and a
// point at (2, 0) is 2 px from both it and the corner, which wins by coming first.
int hitFrameHandle(const QPoint& p, const QRect& r) {
  const int midX = (r.left() + r.right()) / 2, midY = (r.top() + r.bottom()) / 2;
  const QPoint points[8] = {{r.left(), r.top()},     {midX, r.top()},        {r.right(), r.top()},
                            {r.right(), midY},        {r.right(), r.bottom()}, {midX, r.bottom()},
                            {r.left(), r.bottom()},   {r.left(), midY}};
  // Corners first: on a tie the earlier in this order wins.
  static const int kOrder[8] = {0, 2, 4, 6, 1, 3, 5, 7};
  int best = 8;
  double bestDistance = 8.0;
  for (int h : kOrder) {
    const double d = std::hypot(double(p.x() - points[h].x()), double(p.y() - points[h].y()));
    // The 8 px limit is inclusive while nothing has been found; after that a handle must be
    // strictly nearer to replace the current best.
    if (d <= bestDistance && (best == 8 || d < bestDistance)) {
      best = h;
      bestDistance = d;
    }
  }
  return best;
}

// Building the state already has effects: its constructor shows the tool bars and copies the
// context's selection. Call this once the selection is final, and pass the result on to setState.
ApplicationState* stateForMode(int mode) {
  return mode >= BlurMode && mode <= LineMode ? new EditModeState() : nullptr;
}

namespace {

// With an edit mode that has no idle state this does nothing, and the calling state stays current.
void toIdle(ApplicationContext* context, bool repaint) {
  if (ApplicationState* next = stateForMode(context->editMode())) context->setState(next, repaint);
}

// Takes the rectangle as an argument because the context still holds the previous selection, or
// none, during a drag. Without a surface painter the frame is skipped.
void paintBand(ApplicationContext* context, const QRect& rect, Magnifier& magnifier) {
  std::unique_ptr<QPainter> painter(context->newSurfacePainter());
  if (!painter) return;
  paintSelectionView(painter.get(), &context->desktopPixmap(), &context->dimmedDesktopPixmap(), &rect);
  magnifier.draw(painter.get(), &context->desktopPixmap(), rect);
}

}  // namespace

// Start-up time is counted from this moment to the end of the first paint.
SelectAreaModeState::SelectAreaModeState() : created_(now()) { log("SelectAreaModeState", "Constructor"); }

SelectAreaModeState::SelectAreaModeState(qint64 created, qint64 hintStart) : hintStart_(hintStart), created_(created) {
  log("SelectAreaModeState", "Constructor");
}

// The timer exists only after a paint, so it may be null here. Its callback captures the context
// and the timer but not this state, and deleting the timer also ends the connection.
SelectAreaModeState::~SelectAreaModeState() {
  if (timer_) timer_->stop();
  delete timer_;
}

void SelectAreaModeState::onPaint(QPaintEvent*) {
  log("onPaint", "Start");
  // A first state made again by a too small band keeps the hint start of the capture's first paint: that paint
  // reported the start-up time (the steps would otherwise report it twice), and the repaints keep to its 5 s
  // marks, so the box goes when it would have.
  const bool reportStartup = firstPaint_ && hintStart_ < 0;
  if (firstPaint_) {
    if (hintStart_ < 0) hintStart_ = now();
    // Lines the first tick up with the 5 s marks of the original hint start. With a hint start of
    // 1000 and a first paint at 8200, 7200 ms have passed, 2200 of them in the current period, so
    // the timer starts with 2800 and fires at 11000, two periods after the start. The max keeps a
    // clock that was set back from giving a negative remainder.
    const qint64 intoPeriod = std::max<qint64>(0, now() - hintStart_) % 5000;
    timer_ = new QTimer();
    ApplicationContext* context = context_;
    QTimer* timer = timer_;
    QObject::connect(timer_, &QTimer::timeout, timer_, [context, timer] {
      // The first interval may be a shortened one; from the first tick on the timer runs at the
      // full period.
      if (timer->interval() != 5000) timer->setInterval(5000);
      context->updateSurface();
    });
    timer_->start(int(5000 - intoPeriod));
  }
  log("onPaint", "CP1");
  std::unique_ptr<QPainter> painter(context_->newSurfacePainter());
  if (painter) {
    painter->drawPixmap(0, 0, context_->dimmedDesktopPixmap());
    log("onPaint", "CP2");
    std::unique_ptr<QRect> screen(leftmostScreenGeometry());
    // The limit is 100 ms short of the 5 s tick, so the repaint caused by that tick leaves the box
    // out even when it comes slightly early.
    if (screen && now() - hintStart_ <= 4900) drawHint(painter.get(), *screen);
    painter->end();
    log("onPaint", "CP3");
  }
  log("onPaint", "End");
  // Measured after drawing, so the reported time includes the first paint itself.
  if (reportStartup) {
    const qint64 startup = now() - created_;
    ActionReporter::instance()->reportStartTime(int32_t(startup));
    log("onPaint", "Start-up time: " + QString::number(startup) + "ms", true);
  }
  firstPaint_ = false;
}

// Adds up the same steps that drawHint takes, so the two must change together. With four lines and
// font heights of 20, 16 and 28 for sizes 12, 10 and 16, the tips take 2 × 28 = 56, the random tip
// brings it to 88 and the closing line to 140. Fewer than two lines give an invalid size, as the
// last two have fixed roles.
QSize SelectAreaModeState::hintSize(const QFont& font, const QStringList& lines) {
  if (lines.size() < 2) return QSize();
  QFont f = font;
  f.setPointSize(12);
  const QFontMetrics m12(f);
  int w = 0, h = 0;
  for (int i = 0; i < lines.size() - 2; ++i) {
    w = std::max(w, m12.horizontalAdvance(lines[i]));
    h += m12.height() + 8;
  }
  f.setPointSize(10);
  const QFontMetrics m10(f);
  const int h2 = h + 16 + m10.height();
  w = std::max(w, m10.horizontalAdvance(lines[lines.size() - 2]));
  f.setPointSize(16);
  const QFontMetrics m16(f);
  w = std::max(w, m16.horizontalAdvance(lines.last()));
  return QSize(w, m16.height() + 24 + h2);
}

// Sets the font family before measuring, because hintSize changes just the point size of the font
// it gets. The caller's pen and font are put back at the end.
void SelectAreaModeState::drawHint(QPainter* painter, const QRect& screen) {
  const QPen oldPen = painter->pen();
  const QFont oldFont = painter->font();
  QFont font = painter->font();
  font.setFamily("Segoe UI");
  font.setPointSize(12);
  QPen pen = painter->pen();
  pen.setColor(Qt::white);
  painter->setPen(pen);
  painter->setRenderHint(QPainter::Antialiasing);
  const QStringList lines = {"- " + LanguageManager::getText("TRICK_FIRST_LINE"),
                             "- " + LanguageManager::getText("TRICK_SECOND_LINE"), randomTrickText(),
                             LanguageManager::getText("TRICK_LAST_LINE")};
  const QSize size = hintSize(font, lines);
  // The extra 32 px in each direction is a 16 px margin on every side. On a screen 1920 wide, text
  // 400 wide gives a box of 432 starting at x 744.
  const QRect box(screen.width() / 2 - (size.width() + 32) / 2, 32, size.width() + 32, size.height() + 32);
  QPainterPath path;
  path.addRoundedRect(box, 2.0, 2.0);
  painter->fillPath(path, QColor(51, 51, 51, 192));
  const int x = box.left() + 16;
  int y = box.top() + 16;
  painter->setFont(font);
  for (int i = 0; i < lines.size() - 2; ++i) {
    const int lineHeight = QFontMetrics(font).height();
    // drawText takes the baseline as y, so the line height is added before drawing and not after.
    painter->drawText(x, y + lineHeight, lines[i]);
    y += lineHeight + 8;
  }
  font.setPointSize(10);
  font.setItalic(true);
  painter->setFont(font);
  y += QFontMetrics(font).height() + 8;
  painter->drawText(x, y, lines[lines.size() - 2]);
  font.setPointSize(16);
  font.setItalic(false);
  painter->setFont(font);
  const QFontMetrics m16(font);
  painter->drawText(box.left() + box.width() / 2 - m16.horizontalAdvance(lines.last()) / 2, y + m16.height() + 24,
                    lines.last());
  painter->setPen(oldPen);
  painter->setFont(oldFont);
}

// Passes on both times so that a failed band can rebuild this state without restarting the hint or
// the start-up measurement.
void SelectAreaModeState::onMousePress(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton)
    context_->setState(new SelectingAreaState(event->pos(), created_, hintStart_), false);
}

void SelectAreaModeState::onMouseRelease(QMouseEvent* event) {
  if (event->button() != Qt::RightButton) return;
  log("onMouseRelease", "Quit app using right-click", true);
  context_->quitApp();
}

void SelectAreaModeState::onDoubleClick(QMouseEvent*) {
  log("onDoubleClick", "Quit app using double-click", true);
  context_->quitApp();
}

SelectingAreaState::SelectingAreaState(const QPoint& start, qint64 firstCreated, qint64 firstHintStart)
    : start_(start), firstCreated_(firstCreated), firstHintStart_(firstHintStart) {
  context_->hideToolBars();
}

void SelectingAreaState::onPaint(QPaintEvent*) { paintBand(context_, rect_, magnifier_); }

void SelectingAreaState::onMouseMove(QMouseEvent* event) {
  rect_ = QRect(start_, event->pos()).normalized();
  magnifier_.setPosition(event->pos().x(), event->pos().y());
  context_->updateSurface();
}

// Works from the release position, not from the last move, so a release without a move before it
// is still measured.
void SelectingAreaState::onMouseRelease(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QRect r = QRect(start_, event->pos()).normalized();
  // QRect counts both end pixels: a drag from x 100 to 103 is 4 wide and is rejected, one to 104
  // is 5 wide and passes.
  if (r.width() > 4 && r.height() > 4) context_->setSelection(r);
  // Also true when the band was too small but an earlier selection exists; a mere click outside
  // the selection therefore keeps it.
  if (context_->hasSelection())
    toIdle(context_, true);
  else if (firstCreated_ >= 0)
    context_->setState(new SelectAreaModeState(firstCreated_, firstHintStart_), false);
  else
    context_->setState(new SelectAreaModeState(), false);
}

// Starts from the current selection, so a press and release without a move stores the same
// rectangle again.
AreaResizingState::AreaResizingState(const QPoint& press, int handle)
    : press_(press), rect_(context_->selection()), handle_(handle) {
  qDebug() << "AreaResizingState::AreaResizingState";
  context_->hideToolBars();
}

void AreaResizingState::onPaint(QPaintEvent*) { paintBand(context_, rect_, magnifier_); }

void AreaResizingState::onMouseMove(QMouseEvent* event) {
  // Edges per handle: left, top, right, bottom.
  static const bool kEdges[8][4] = {{true, true, false, false}, {false, true, false, false},
                                    {false, true, true, false}, {false, false, true, false},
                                    {false, false, true, true}, {false, false, false, true},
                                    {true, false, false, true}, {true, false, false, false}};
  if (handle_ < 0 || handle_ > 7) return;
  const bool* e = kEdges[handle_];
  // The stored selection stays unchanged until release, so the edges not being dragged keep their
  // original place.
  const QRect s = context_->selection();
  const int x = event->pos().x(), y = event->pos().y();
  // Stops an edge from reaching or crossing the opposite one. With the right edge at 200 a left
  // edge at 193 is accepted, leaving 8 px, and 194 is ignored. For a corner, one failing axis
  // drops the whole move, and the last accepted rectangle stays.
  if ((e[1] && y >= s.bottom() - 6) || (e[3] && y <= s.top() + 6) || (e[0] && x >= s.right() - 6) ||
      (e[2] && x <= s.left() + 6))
    return;
  QRect r = s;
  if (e[0]) r.setLeft(x);
  if (e[1]) r.setTop(y);
  if (e[2]) r.setRight(x);
  if (e[3]) r.setBottom(y);
  rect_ = r;
  magnifier_.setPosition(x, y);
  context_->updateSurface();
}

void AreaResizingState::onMousePress(QMouseEvent*) {
  qDebug() << "AreaResizingState::onMousePress - SHOULD NOT HAPPENS !!!!!";
}

void AreaResizingState::onMouseRelease(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Must precede toIdle, since the new idle state copies the selection in its constructor.
  context_->setSelection(rect_);
  context_->updateSurface();
  toIdle(context_, false);
}

EditModeState::EditModeState() : model_(&ActionsModel::instance()) {
  log("EditModeState", "");
  context_->showToolBars();
  selection_ = context_->selection();
}

EditModeState::~EditModeState() { qDebug() << "EditModeState::~EditModeState()"; }

QString EditModeState::stateName() const { return "EditModeState - " + editModeName(context_->editMode()); }

void EditModeState::onPaint(QPaintEvent*) { context_->paintSelectionView(); }

void EditModeState::onMouseMove(QMouseEvent* event) {
  lastPos_ = event->pos();
  // Handles are tested before the inside check because their 8 px reach extends to both sides of
  // the frame.
  const int handle = hitFrameHandle(lastPos_, selection_);
  if (handle != 8) {
    context_->setCursorForHandle(handle);
    return;
  }
  if (!selection_.contains(lastPos_)) {
    context_->setCursorById(1);
    return;
  }
  const int index = model_->indexAt(lastPos_);
  if (index >= 0 && model_->isTextAt(index)) {
    context_->setCursorById(11);
  } else if (index >= 0 && context_->isShiftPressed()) {
    context_->setCursorById(9);
  } else {
    context_->setCursorForEditMode();
  }
}

void EditModeState::onMousePress(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint p = event->pos();
  const int handle = hitFrameHandle(p, selection_);
  if (handle != 8) {
    context_->setState(new AreaResizingState(p, handle), false);
  } else if (context_->selection().contains(p)) {
    const int index = model_->indexAt(p);
    // Text can be dragged directly, while other actions need Shift; without it, a press on them
    // starts a new drawing on top.
    if (index < 0 || (!model_->isTextAt(index) && !context_->isShiftPressed()))
      context_->beginDrawing(p);  // sets the tool's state
    else
      context_->setState(new MovingActionState(p, index), false);
  } else {
    context_->setState(new SelectingAreaState(p), false);
  }
}

void EditModeState::onMouseRelease(QMouseEvent* event) {
  if (event->button() != Qt::RightButton || context_->selection().contains(event->pos())) return;
  log("onMouseRelease", "Quit app using right-click", true);
  context_->quitApp();
}

void EditModeState::onDoubleClick(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // Qt delivers a press and release before the double click, so the action under the pointer is
  // looked up afresh. Text is tested before the quit check, so a double click on it opens the
  // editor.
  const int index = model_->indexAt(event->pos());
  if (index >= 0 && model_->isTextAt(index)) {
    context_->setState(new TextEditingState(event->pos()), false);  // deletes this state
    return;
  }
  if (context_->selection().contains(event->pos())) return;
  log("onDoubleClick", "Quit using double click", true);
  context_->quitApp();
}

void EditModeState::onKeyPress(QKeyEvent* event) {
  // Masking out other modifiers, such as the keypad one, lets the exact comparisons below work. A
  // chord must match completely: Ctrl+Alt+A fits neither table and falls through.
  const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
  if (mods == (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) {
    static const struct {
      int key, level;
    } kLevels[] = {{Qt::Key_A, 1}, {Qt::Key_D, 2}, {Qt::Key_R, 6}};
    for (const auto& l : kLevels) {
      if (event->key() != l.key) continue;
      setPermanentLogLevel(l.level);
      return;
    }
  }
  if (mods == Qt::AltModifier) {
    static const struct {
      int key, mode;
    } kModes[] = {{Qt::Key_B, 1}, {Qt::Key_A, 2}, {Qt::Key_C, 3}, {Qt::Key_R, 4},
                  {Qt::Key_T, 5}, {Qt::Key_D, 6}, {Qt::Key_L, 7}};
    for (const auto& m : kModes) {
      if (event->key() != m.key) continue;
      // The mode is set first so the new idle state starts under it.
      context_->setEditMode(m.mode);
      context_->setState(new EditModeState(), false);  // deletes this state
      return;
    }
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    context_->doneCapture();
    return;
  }
  ApplicationState::onKeyPress(event);
}
