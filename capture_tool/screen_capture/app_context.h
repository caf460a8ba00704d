// The single-screen capture's context: the images and the drawing choices the states and actions share.
#pragma once

#include <QColor>
#include <QString>
#include <QObject>
#include <QList>
#include <QMap>
#include <QPen>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>

#include "capture_tool/legacy/edit_tools_bar.h"

class ActText;
class ApplicationState;
class QPainter;
class WrapContentTextEdit;

// Edit modes of the single-screen capture (the values the tool bar and the chat client's options use).
enum EditMode {
  EM_START = 0,
  BlurMode = 1,
  ArrowMode = 2,
  EllipseMode = 3,
  RectShapeMode = 4,
  TextMode = 5,
  DrawMode = 6,
  LineMode = 7,
  UndefinedMode = 8,
  EM_END = 9
};

class ApplicationContext : public QObject {
  Q_OBJECT

 public:
  static ApplicationContext* instance();
  // Hands the language code to the language table before a capture starts.
  static void setLanguage(const QString& code);

  bool isCapturing() const { return capturing_; }
  // Starts a capture: grabs every screen, shows the surface over them in the first state. `windows` are the
  // visible top-level windows in global coordinates.
  void init(const QList<QRect>& windows);
  // Test seam: a capture under way without the desktop grab.
  void setCapturing(bool capturing) { capturing_ = capturing; }
  // Ends the capture: releases the surface and the images, empties the cursor tables and the history, then emits
  // onAppClose.
  void quitApp();

  // Makes `state` current and deletes the previous one: a state calling this from its own handler must not touch
  // its members afterwards.
  void setState(ApplicationState* state, bool repaint);
  ApplicationState* state() const { return state_.get(); }
  // Enters the drawing state of the current edit mode at `point`; modes without one change nothing.
  void beginDrawing(const QPoint& point);
  // Commits an open text (text state only).
  void finishTextEditing();
  // Opens the inline editor at `point`: over the text drawn there (`found` gets it, its text, size and colour
  // taken over) or a new empty one with the current text size and colour. A child of the surface.
  WrapContentTextEdit* createTextEdit(const QPoint& point, ActText*& found);

  // Mark / clear the held Shift key and tell the current state.
  void onShiftPressed();
  void onShiftReleased();
  bool isShiftPressed() const { return shiftPressed_; }

  // Finishing actions. Each reports to the chat client and ends the capture; without a selection only cancel
  // does anything. A cancelled Save-as dialog, a forward without a path and a failed write keep the capture open.
  void doneCapture();
  void copyCapture();
  void send2MeCapture();
  void saveCapture();
  void forwardCapture();
  void cancelCapture();

  // The untouched grab of the desktop and the working image carrying the committed drawing.
  static constexpr int kPenWidths[3] = {2, 4, 8};
  static constexpr int kTextSizes[3] = {12, 24, 32};
  // The size level whose text size is nearest to `pointSize`; a tie goes to the smaller level.
  static int sizeLevelForTextSize(int pointSize);

  // Function buttons: 0 cancel, 1 forward, 2 send to me, 3 save, 4 copy, 5 done.
  void setFunctionButtonEnabled(int index, bool enabled);
  QList<int> enabledFunctionButtons() const;

  QRect selection() const { return selection_; }
  void setSelection(const QRect& selection) {
    selection_ = selection;
    selectionSet_ = true;
  }
  bool hasSelection() const { return selectionSet_; }
  // The selection's area of the working image.
  QPixmap resultPixmap() const;

  QPen pen() const;
  int penWidth() const { return kPenWidths[sizeLevel_]; }
  QColor color() const { return color_; }
  void setColor(const QColor& color) { color_ = color; }
  // Read by tests: the size level chosen (the capture states tests).
  int sizeLevel() const { return sizeLevel_; }
  void setSizeLevel(int level);
  int editMode() const { return editMode_; }
  // While the function-button row is shown the edit-tools bar follows the new mode.
  void setEditMode(const int& mode);

  // Cursor tables of a capture: filled when a capture starts, emptied when it ends.
  void fillCursorTables();
  void clearCursorTables();
  void setCursorById(int id);
  void setCursorForEditMode();
  void setCursorForHandle(int handle);

  const QPixmap& clonedDesktopPixmap() const { return clonedDesktopPixmap_; }
  // Test seam: a synthetic desktop in place of the grab.
  void setClonedDesktopPixmap(const QPixmap& pixmap) { clonedDesktopPixmap_ = pixmap; }
  const QPixmap& desktopPixmap() const { return desktopPixmap_; }
  void setDesktopPixmap(const QPixmap& pixmap) { desktopPixmap_ = pixmap; }
  // The working image itself, for gestures that draw straight into it.
  QPixmap* workingPixmap() { return &desktopPixmap_; }
  // Dimmed copy of the working image, made once per capture.
  const QPixmap& dimmedDesktopPixmap();
  QWidget* surface() const { return surface_; }
  // Test seam: a widget of the test's as the surface.
  void setSurface(QWidget* surface) { surface_ = surface; }
  void repaintSurface() {
    if (surface_) surface_->update();
  }
  void updateSurface() { repaintSurface(); }
  void updateSurface(const QRect& rect) {
    if (surface_) surface_->update(rect);
  }
  // A new painter on the surface (the caller deletes it); null without a surface.
  QPainter* newSurfacePainter();
  // The dimmed image with the working image inside the selection and its frame, on the surface.
  void paintSelectionView();
  // The function-button row and the edit-tools bar around the selection; null while idle.
  ButtonsGroup* toolGroup() const { return toolGroup_; }
  void showToolBars();
  void hideToolBars();
  void closeOptionPopups();

 signals:
  void onAppClose();
  void onCopyClicked(int w, int h);
  void onForwardClicked(QString filePath);
  void onSaveClicked(QString filePath);
  void onSend2MeClicked(int w, int h);
  void onDoneClicked(int w, int h);

 private:
  ApplicationContext();
  ~ApplicationContext() override;
  // Puts the result on the clipboard, logs `actionId`, reports the size through `report` and ends the capture.
  void finishToClipboard(int actionId, void (ApplicationContext::*report)(int, int));
  // Writes the selection's area to `path` (a dialog when null); the path written, null when nothing was.
  QString writeSelection(const QString& path);
  // Creates the tool bars on the surface and points the tool bar's hooks at this capture.
  void createToolBars();
  void releaseToolBars();
  void runFunctionButton(int index);

  std::unique_ptr<ApplicationState> state_;
  QRect boundingRect_;
  QList<QRect> windowRects_;
  bool capturing_ = false;
  bool shiftPressed_ = false;
  QPixmap dimmedDesktopPixmap_;
  QPixmap clonedDesktopPixmap_;
  QPixmap desktopPixmap_;
  bool functionButtonEnabled_[6] = {true, true, true, true, true, true};
  QRect selection_;
  bool selectionSet_ = false;
  int editMode_ = DrawMode;
  QMap<int, Qt::CursorShape> cursorShapes_;
  QMap<int, int> modeCursors_;
  QColor color_;
  int sizeLevel_ = 0;
  QPointer<QWidget> surface_;
  QPointer<ButtonsGroup> toolGroup_;
  // A group released by the last capture whose deferred delete has not run yet.
  QPointer<ButtonsGroup> releasedGroup_;
};
