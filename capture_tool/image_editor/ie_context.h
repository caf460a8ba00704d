// The image editor's process-wide context: the image, its zoomed copy, the view, the current state, the tool
// settings, the crop origins, the windows and the finishing functions.
#pragma once

#include <QColor>
#include <QCursor>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>

#include "capture_tool/common/editor_window_info.h"

class QMouseEvent;
class QPainter;
class QResizeEvent;

namespace NS_ScrollCaptureApp {

class BaseWidget;
class EditorBottomBar;
class IEActionsLog;
class IEApplicationState;
class IEWrapContentTextEdit;
class YEditToolbar;

enum EditToolbarCmd {
  CmdCrop = 0,
  CmdSelect = 1,
  CmdText = 2,
  CmdDraw = 3,
  CmdShape = 4,
  CmdBlur = 5,
  CmdColor = 6,
  CmdUndo = 7,
  CmdRedo = 8,
  CmdMove = 9,
  CmdNone = 10  // no mode remembered
};
enum TypeShapeCmd { ShapeRect = 0, ShapeArrow = 1, ShapeEllipse = 2, ShapeLine = 3 };
enum ActionCrop { CropApply = 0, CropCancel = 1 };
enum FunctionCommand { FuncForward = 0, FuncCopy = 1, FuncSave = 2, FuncDone = 3 };

class IEApplicationContext : public QObject {
  Q_OBJECT
 public:
  static IEApplicationContext* instance();

  // Session.
  void init(const QPixmap& image);
  void destroy();
  void quitApp();
  bool isActive() const { return active_; }
  void pageCaptured();
  // The id of the long-page capture that opened the editor, reported when it closes.
  void setSessionId(const QString& id) { sessionId_ = id; }

  // State and tools.
  IEApplicationState* currentState() const { return state_; }
  // The previous state is told it is left and deleted later, so a state may call this from its own handler.
  void setState(IEApplicationState* next, bool repaint = true);
  void changeEditMode(int mode);
  int editMode() const { return editMode_; }
  void setEditMode(int mode, bool syncToolbar);
  void setShapeMode(int shape);
  int shapeType() const;
  void handleDoneCropState(int action);
  void commitTextEditing();
  double penWidth() const { return penWidth_; }
  QColor color() const { return color_; }
  void setWidthBrush(int level);
  bool isAutoShapeOn() const { return shift_; }
  void onShiftPressed();
  void onShiftReleased();
  void updateCursor();
  void setCursorShape(Qt::CursorShape shape);

  // Images, zoom and view.
  QPixmap* originalImage() const { return original_.get(); }
  QPixmap* displayedImage();
  void setDisplayedImage(QPixmap* image);
  bool applyCrop(const QRect& r);
  float zoomFactor() const;
  void setZoomFactor(float f);
  void stepZoom(int direction);
  void resetZoom() { setZoomFactor(1.0f); }
  QSize canvasSize() const { return canvasSize_; }
  void setCanvasSize(const QSize& s) { canvasSize_ = s; }
  QPoint viewCenter() const { return viewCenter_; }
  void setViewCenter(const QPoint& p) { viewCenter_ = p; }
  QRect* selectionRect() const { return selection_.get(); }
  void setSelectionRect(const QRect& r) { selection_ = std::make_unique<QRect>(r); }
  void clearSelectionRect() { selection_.reset(); }
  QPoint currentOrigin() const;
  // Read by tests: the crops' origins and the one in use (EditorTest.CropOriginsTable).
  QList<QPoint> origins() const { return origins_; }
  int originIndex() const { return originIndex_; }

  // Coordinate mapping (v: the visible rectangle the state painted last, zoomed coordinates).
  QPoint toZoomed(const QPoint& p) const;
  QRect toZoomed(const QRect& r) const;
  QPoint fromZoomed(const QPoint& p) const;
  QRect fromZoomed(const QRect& r) const;
  QPoint zoomedToWidget(const QPoint& p, const QRect& v) const;
  QPoint widgetToZoomed(const QPoint& p, const QRect& v) const;
  QPoint imageToWidget(const QPoint& p, const QRect& v) const { return zoomedToWidget(toZoomed(p), v); }
  QPoint widgetToImage(const QPoint& p, const QRect& v) const { return fromZoomed(widgetToZoomed(p, v)); }
  QRect zoomedRectToWidget(const QRect& r, const QRect& v) const;
  QRect widgetRectToZoomed(const QRect& r, const QRect& v) const;
  QRect imageRectToWidget(const QRect& r, const QRect& v) const;
  QRect widgetRectToImage(const QRect& r, const QRect& v) const;

  // Windows.
  BaseWidget* baseWidget() const { return window_; }
  EditorBottomBar* bottomBar() const { return bottomBar_; }
  // Read by tests: the editor's tool bar (EditorWindowTest.ToolBarUndoShiftDragAndClamp).
  YEditToolbar* toolbar() const { return toolbar_; }
  void setWindowTitle(const QString& title);
  void showEditor();
  void updateView();
  void updateViewRect(const QRect& r);
  void setImageSize(int w, int h);
  IEWrapContentTextEdit* createTextEdit();
  void onMousePress(QMouseEvent* event);
  void onResize(QResizeEvent* event);

  // Finishing.
  void handleFunction(int command);
  void executeForwardFunction();
  void executeCopyFunction();
  void executeSaveFunction();
  void executeDone();

 signals:
  void onDone(int w, int h);
  void onAppClosed();
  void onPageCaptured();
  void onCopyClicked(int w, int h);
  void onForwardClicked(QString filePath);

 public slots:
  void onCropActAdded(int orzXLeft, int orzYTop);

 private:
  IEApplicationContext() = default;
  void ensureZoom();
  // After a change of the zoom from `old`: a pending recognised shape is confirmed, the picture re-rendered and
  // the view centre scaled.
  void zoomChanged(float old);
  void logOrigin();
  std::unique_ptr<QPixmap> renderFinal();
  // Renders the picture, puts it on the clipboard, reports its size through `report` and closes the editor.
  void finishToClipboard(void (IEApplicationContext::*report)(int, int));

  const int penWidths_[3] = {2, 4, 8};
  const int fontSizes_[3] = {12, 24, 32};
  IEActionsLog* log_ = nullptr;
  std::unique_ptr<QPixmap> original_;
  std::unique_ptr<QPixmap> displayed_;
  EditorBottomBar* bottomBar_ = nullptr;
  BaseWidget* window_ = nullptr;
  IEApplicationState* state_ = nullptr;
  QSize canvasSize_;
  QPoint viewCenter_;
  std::unique_ptr<QRect> selection_;
  double penWidth_ = 0;
  double fontSize_ = 24;
  QColor color_;
  QList<QPoint> origins_;
  int originIndex_ = -1;
  QString sessionId_;
  bool active_ = false;
  bool shift_ = false;
  std::unique_ptr<ZoomScale> zoom_;
  YEditToolbar* toolbar_ = nullptr;
  int editMode_ = 0;
  bool logConnected_ = false;
};

}  // namespace NS_ScrollCaptureApp
