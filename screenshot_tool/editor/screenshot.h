// The full-screen screenshot overlay: the desktop under a dark veil, region selection (window snapping, a
// click's default box, dragging), the selected region with its handles, the editing controls and the finish
// actions (accept, copy, send to me, save, forward, cancel).
#pragma once

#include <QColor>
#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QVector>

#include <functional>

#include "platform/desktop/window_list.h"
#include "screenshot_tool/editor/modes.h"
#include "screenshot_tool/editor/placement.h"

class QLabel;
class QTimer;

namespace desktop {
class DesktopGrabber;
}

namespace shot {

class BorderScreenShot;
class ColorSizeMenu;
class CornerScreenshot;
class DropRegionPixmap;
class EditTools;
class ImageProcessing;
class MenuScreenShot;
class PenMenu;
class PolygonMenu;
class ToastScreenShot;

class ScreenShot : public QDialog {
  Q_OBJECT
 public:
  ScreenShot(bool flag, const QString& text, QWidget* parent = nullptr);
  ~ScreenShot() override;

  // Test seam: the source of the desktop picture (a synthetic desktop; the screens by default).
  static void setGrabber(const desktop::DesktopGrabber* grabber);
  // Test seam: the source of the window list (the X server's by default).
  static void setWindowLister(std::function<QVector<desktop::DesktopWindow>()> lister);
  using SavePathChooser = std::function<QString(QWidget* parent, const QString& proposedPath)>;
  // Test seam: the save dialog's answer (the file dialog by default).
  static void setSavePathChooser(SavePathChooser chooser);
  // The process-wide window list of the last overlay (desktop coordinates).
  static const QVector<QRect>& windowList();

  // Read by tests (the overlay tests): its selection, phase, tool, width and pictures, and its parts.
  Selection selection() const { return sel_; }
  int phase() const { return phase_; }
  Modes currentMode() const { return mode_; }
  int lineWidth() const { return width_; }
  bool selectionDone() const { return selectionDone_; }
  QPoint desktopOffset() const { return QPoint(dx_, dy_); }
  const QPixmap& workingImage() const { return working_; }
  // The selected picture as the finish actions deliver it.
  QPixmap selectedPicture() const;
  bool subMenusHidden() const { return subMenusHidden_; }

  DropRegionPixmap* selectionLabel() const { return label_; }
  MenuScreenShot* actionBar() const { return actionBar_; }
  EditTools* editTools() const { return editTools_; }
  ImageProcessing* engine() const { return engine_; }
  ColorSizeMenu* colorSizeMenu() const { return colorMenu_; }
  PenMenu* penMenu() const { return penMenu_; }
  PolygonMenu* polygonMenu() const { return polygonMenu_; }

 signals:
  void onMenuAcceptActionClick(int w, int h);
  void onMenuSend2Me(int w, int h);
  void onMenuCopyClicked(int w, int h);
  void saveClicked(QString path);
  void onForwardClicked(QString path);
  void onClose();
  void onDisableMoveResize(bool disable);

 public slots:
  void detect(QPoint global);
  void onUpdatePixmap(QPoint topLeft, QPoint botRight);
  void onResizeLeftVerBorderDrag(int x);
  void onResizeRightVerBorderDrag(int x);
  void onResizeTopHorBorderDrag(int y);
  void onResizeBotHorBorderDrag(int y);
  void onResizeCornerTopLeft(int x, int y);
  void onResizeCornerTopRight(int x, int y);
  void onResizeCornerBotLeft(int x, int y);
  void onResizeCornerBotRight(int x, int y);
  void onGetImage(QPixmap picture);
  void onMenuAcceptClick();
  void onMenuCopyClick();
  void onMenuSend2MeClick();
  void onMenuSaveClick();
  void onMenuForwardClick();
  void onMenuCancelClick();
  void onAccept(bool ok);
  void onCopy(bool ok);
  void onSave(bool ok);
  void onForward(bool ok);
  void onForceCloseScreenshot();
  void onDrawText();

  void onGetMode(shot::Modes m);
  void onResetMode();
  void onGetColor(QColor c);
  void onGetWidth(int w);
  void onPosEditToolMenu(int x, int y);
  void onInEditMenu(bool in);
  void onShowMenu();
  void onShowEditMenu();
  void onHideMenu();
  void onShowSubTools(shot::Modes m);
  void onHideSubTools();
  void onStartSubMenuTimer();
  void onStopSubMenuTimer();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildWindowList();
  void grabDesktopPicture();
  void setBackground(const QPixmap& picture);
  void showSelection();
  void placeDots();
  void placeHandles();
  void resizeTo(int left, int top, int right, int bottom);
  void toClipboard(const QPixmap& picture);
  bool writePicture(const QString& path, const QPixmap& picture);
  void showWriteFailure();
  void finishAccept();
  void finishCopy();
  void finishSave();
  // Sets the pending action; ends an open text entry first, whose drawing then finishes the action.
  void finishAfterText(int action, void (ScreenShot::*finish)());
  void chooseModeFromKeyboard(Modes m);
  void rememberMode(Modes m);
  void closeOverlay();
  QRect pressScreenOr(const QPoint& global) const;

  QPoint lastDrag_{-1, -1}, pressPos_{-1, -1};
  Selection sel_;
  bool mousePressed_ = false, selectionDone_ = false;
  MenuScreenShot* actionBar_ = nullptr;
  QPixmap working_;
  DropRegionPixmap* label_ = nullptr;
  ToastScreenShot* hint_ = nullptr;
  QTimer* hintTimer_ = nullptr;
  QVector<QLabel*> dots_;
  BorderScreenShot *leftEdge_ = nullptr, *rightEdge_ = nullptr, *topEdge_ = nullptr, *bottomEdge_ = nullptr;
  CornerScreenshot *topLeft_ = nullptr, *topRight_ = nullptr, *bottomLeft_ = nullptr, *bottomRight_ = nullptr;
  QPixmap background_, veil_, cursor_;
  bool windowHit_ = false;
  EditTools* editTools_ = nullptr;
  Placement actionBarPos_, toolBarPos_;
  ImageProcessing* engine_ = nullptr;
  ColorSizeMenu* colorMenu_ = nullptr;
  PenMenu* penMenu_ = nullptr;
  PolygonMenu* polygonMenu_ = nullptr;
  QColor colour_ = Qt::red;
  int width_ = 4;
  QPixmap highlight_;
  bool dragStarted_ = false, inEditBar_ = false;
  Modes mode_ = None;
  QRect pressScreen_;
  QVector<QRect> screens_;
  int minX_ = 0, minY_ = 0, maxRight_ = 0, maxBottom_ = 0;
  int dx_ = 0, dy_ = 0;
  int phase_ = 0;
  Modes lastPenMode_ = Pen, lastShapeMode_ = Arrow;
  QTimer* subMenuTimer_ = nullptr;
  bool subMenuTimerRunning_ = false;
  int pendingAction_ = 0;
  bool subMenusHidden_ = true;
  QRect virtualDesktop_;
  bool closed_ = false;
};

}  // namespace shot
