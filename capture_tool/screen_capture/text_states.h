// Texts and moves of the single-screen capture: the inline text editor's state and the two states that drag
// what was drawn.
#pragma once

#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <memory>

#include "capture_tool/screen_capture/app_state.h"
#include "capture_tool/screen_capture/surface_widget.h"

class ActText;

// An inline editor over the capture; its content becomes a text action when editing ends.
class TextEditingState : public ApplicationState {
 public:
  explicit TextEditingState(const QPoint& point);
  ~TextEditingState() override;
  void onPaint(QPaintEvent* event) override;
  void onMouseMove(QMouseEvent* event) override;
  void onMousePress(QMouseEvent* event) override;
  void onMouseRelease(QMouseEvent*) override {}
  void onDoubleClick(QMouseEvent*) override {}
  void onKeyPress(QKeyEvent* event) override;
  QString stateName() const override { return "TextEditingState"; }

  // Ends the editing: the edited text takes the editor's content, or a non-blank new text is added.
  void commitText();
  // Outside the editor and at most 8 px from it.
  bool isNearEditor(const QPoint& p) const;
  bool isEditorBlank() const;
  // Read by tests: the inline editor (the text states tests type into it).
  WrapContentTextEdit* editor() const { return editor_; }

 private:
  ActText* text_ = nullptr;
  QPointer<WrapContentTextEdit> editor_;
  QPoint point_;
  bool committed_ = false;
};

// Drags a text by the border of its editor: `text`, the one the editor edited, or (none) the new text its
// editing adds.
class MovingTextState : public ApplicationState {
 public:
  MovingTextState(const QPoint& start, const QRect& editorRect, const ActText* text);
  void onPaint(QPaintEvent* event) override;
  void onMouseMove(QMouseEvent* event) override;
  void onMousePress(QMouseEvent*) override {}
  void onMouseRelease(QMouseEvent* event) override;

 private:
  // Finds the text and renders the image without it; runs once, before the first paint or release.
  void preprocess();

  QPoint start_;
  QRect editorRect_;
  const ActText* text_;  // not dereferenced: only looked for among the actions
  bool pending_ = true;
  int index_ = -1;
  std::unique_ptr<QPixmap> background_;
  qint64 startTime_;
  QPoint current_;
};

// Drags any drawn action; a click without a move lets the newest stroke become its recognised figure.
class MovingActionState : public ApplicationState {
 public:
  MovingActionState(const QPoint& start, int index);
  ~MovingActionState() override;
  void onPaint(QPaintEvent* event) override;
  void onMouseMove(QMouseEvent* event) override;
  void onMousePress(QMouseEvent* event) override;
  void onMouseRelease(QMouseEvent* event) override;
  QString stateName() const override { return "MovingActionState"; }

 private:
  QPoint start_;
  int index_;
  QPixmap* background_;
  QPoint current_;
  qint64 startTime_;
};

// The press lasted more than 250 ms or moved at least 4 px (|dx| + |dy|).
bool countsAsMove(qint64 heldMs, int dx, int dy);
