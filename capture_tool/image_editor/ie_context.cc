/*
 * Holds one editing session: the source picture, a zoomed copy for display, the view centre, the
 * current state object and the windows. init() builds or reuses these in dependency order, mouse
 * and resize events pass through here to the current state, and quitApp() ends the session through
 * destroy(). Three coordinate systems meet here: image pixels, zoomed pixels (image times zoom
 * factor) and widget pixels (zoomed pixels shifted so that the visible rectangle is centred on the
 * canvas). The finishing commands render the action log at scale 1.0, export the picture and then
 * quit.
 */
#include "capture_tool/image_editor/ie_context.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>

#include "capture_tool/common/language_manager.h"
#include "capture_tool/common/logger.h"
#include "capture_tool/common/signal_sender.h"
#include "capture_tool/common/tool_utils.h"
#include "capture_tool/image_editor/ie_actions.h"
#include "capture_tool/image_editor/ie_states.h"
#include "capture_tool/image_editor/ie_windows.h"

namespace NS_ScrollCaptureApp {

IEApplicationContext* IEApplicationContext::instance() {
  static IEApplicationContext* context = new IEApplicationContext();
  return context;
}

// Can run again after destroy(). The order below matters: the zoom is fitted to original_ and the
// window, the displayed copy needs the zoom, and the view centre needs the displayed copy.
void IEApplicationContext::init(const QPixmap& image) {
  log_ = IEActionsLog::instance();
  log_->reset();
  // destroy() leaves these connections in place, so they are made once. A second set would move
  // originIndex_ two places for one undone crop.
  if (!logConnected_) {
    logConnected_ = true;
    connect(log_, &IEActionsLog::cropActUndo, this, [this] {
      originIndex_ = std::max(0, originIndex_ - 1);
      logOrigin();
    });
    connect(log_, &IEActionsLog::cropActRedo, this, [this] {
      originIndex_ = std::min(origins_.size() - 1, originIndex_ + 1);
      logOrigin();
    });
    connect(log_, &IEActionsLog::cropActAdded, this, &IEApplicationContext::onCropActAdded);
  }
  original_ = std::make_unique<QPixmap>(image);
  selection_.reset();
  penWidth_ = penWidths_[1];
  EditorWindowInfo* info = EditorWindowInfo::instance();
  if (!window_) {
    window_ = new BaseWidget();
    window_->setWindowTitle(LanguageManager::getText("KEY_APP_TITLE"));
    window_->resize(info->size());
    window_->setMinimumSize(EditorWindowInfo::minimumSize());
    window_->move(info->position());
    if (info->maximized()) window_->setWindowState(window_->windowState() | Qt::WindowMaximized);
  }
  // The bottom bar covers the lowest 60 pixels: an 800 by 660 window leaves an 800 by 600 canvas.
  canvasSize_ = QSize(window_->width(), window_->height() - 60);
  if (!bottomBar_) {
    bottomBar_ = new EditorBottomBar(window_);
    bottomBar_->show();
    connect(bottomBar_, &EditorBottomBar::buttonClicked, this, &IEApplicationContext::handleFunction);
    connect(bottomBar_, &EditorBottomBar::valueChanged, this, [this](double v) { setZoomFactor(float(v)); });
  }
  bottomBar_->setImageSize(original_->width(), original_->height());
  ensureZoom();
  bottomBar_->setZoomDisplay(zoom_->scale());
  displayed_.reset(scalePixmap(original_.get(), zoom_->scale()));
  viewCenter_ = QPoint(displayed_->width() / 2, displayed_->height() / 2);
  origins_ = {QPoint(0, 0)};
  originIndex_ = 0;
  if (!toolbar_) {
    toolbar_ = new YEditToolbar(window_);
    connect(toolbar_, &YEditToolbar::changeEditMode, this, &IEApplicationContext::changeEditMode);
    connect(toolbar_, &YEditToolbar::actionCropDone, this, &IEApplicationContext::handleDoneCropState);
    connect(toolbar_, &YEditToolbar::changeColor, this, [this](Qt::GlobalColor c) { color_ = QColor(c); });
    connect(toolbar_, &YEditToolbar::changeWidthBrush, this, &IEApplicationContext::setWidthBrush);
  }
  setState(new ChooseEditModeState(), true);
  Logger::instance()->fatal(logLine("NS_ScrollCaptureApp::IEApplicationContext", "init",
                                    "MSC context sucessfully initilized."));
  color_ = QColor(255, 0, 0);
  editMode_ = CmdDraw;
  if (toolbar_) toolbar_->setEditMode(CmdDraw, false);
  active_ = true;
}

// Sets stroke and text size together. The level is clamped to the arrays: 5 becomes 2, giving pen
// width 8 and font size 32.
void IEApplicationContext::setWidthBrush(int level) {
  const int i = std::max(0, std::min(2, level));
  penWidth_ = penWidths_[i];
  fontSize_ = fontSizes_[i];
}

// Fits the zoom once per session; destroy() resets it so that the next picture gets its own fit.
// The height offered is 150 less than the window's, and without a picture a size of 1 by 1 is
// used.
void IEApplicationContext::ensureZoom() {
  if (zoom_) return;
  zoom_ = std::make_unique<ZoomScale>();
  QSize available = window_ ? window_->size() : EditorWindowInfo::instance()->size();
  available.setHeight(available.height() - 150);
  zoom_->fit(available, original_ ? original_->size() : QSize(1, 1));
}

void IEApplicationContext::destroy() {
  active_ = false;
  shift_ = false;
  origins_.clear();
  originIndex_ = -1;
  if (state_) {
    // The state is left while images and zoom still exist, because a text state commits its text
    // in leave() and converts its position with the zoom. Deletion is deferred, since quitApp()
    // can be running inside this state's own key handler.
    IEApplicationState* old = state_;
    state_ = nullptr;
    old->leave();
    old->deleteLater();
  }
  if (bottomBar_) bottomBar_->deleteLater();
  if (toolbar_) toolbar_->deleteLater();
  if (window_) window_->deleteLater();
  bottomBar_ = nullptr;
  toolbar_ = nullptr;
  window_ = nullptr;
  original_.reset();
  displayed_.reset();
  selection_.reset();
  zoom_.reset();
  Logger::instance()->fatal(logLine("NS_ScrollCaptureApp::IEApplicationContext", "destroy",
                                    "Scroll capture application context sucessfully destroyed."));
}

// onAppClosed goes out before destroy(), so directly connected receivers can still read the
// context. Afterwards the window, image and state pointers are null, and callers must not use
// them.
void IEApplicationContext::quitApp() {
  if (!sessionId_.isEmpty()) {
    Logger::instance()->debug(logLine("NS_ScrollCaptureApp::IEApplicationContext", "quitApp",
                                      "Session id: " + sessionId_));
    emit SignalSender::instance()->actionReqCaptureMultiDone(sessionId_);
    sessionId_.clear();
  } else {
    Logger::instance()->debug(logLine("NS_ScrollCaptureApp::IEApplicationContext", "quitApp",
                                      "Session id is nullptr !"));
  }
  if (window_) window_->hide();
  emit onAppClosed();
  destroy();
}

void IEApplicationContext::pageCaptured() {
  Logger::instance()->debug(logLine("NS_ScrollCaptureApp::IEApplicationContext", "pageCaptured", QString()));
  emit onPageCaptured();
}

// Takes ownership of next, which must be a new object: the current state passed again would be
// deleted while state_ still points to it. state_ changes before leave(), so currentState()
// already gives the new state there.
void IEApplicationContext::setState(IEApplicationState* next, bool repaint) {
  IEApplicationState* old = state_;
  state_ = next;
  if (old) {
    old->leave();
    old->deleteLater();
  }
  if (repaint) updateView();
}

void IEApplicationContext::changeEditMode(int mode) {
  // Decided before the switch. Going from the crop state to Draw needs a new idle state, while an
  // idle state already in place just reads the new editMode_ at the next press. Crop and Select
  // install their own states.
  const bool newIdle = (!state_ || state_->stateName() != "ChooseEditModeState") && mode != CmdCrop &&
                       mode != CmdSelect;
  editMode_ = mode;
  if (mode == CmdCrop) setState(new CropState(), true);
  if (mode == CmdSelect) setState(new IESelectState(QRect()), true);
  if (newIdle) setState(new ChooseEditModeState(), true);
}

void IEApplicationContext::setEditMode(int mode, bool syncToolbar) {
  editMode_ = mode;
  if (syncToolbar && toolbar_) toolbar_->setEditMode(mode, false);
}

void IEApplicationContext::setShapeMode(int shape) {
  editMode_ = CmdShape;
  if (toolbar_) toolbar_->selectShapeMode(shape);
}

int IEApplicationContext::shapeType() const { return toolbar_ ? toolbar_->currentShape() : 0; }

void IEApplicationContext::handleDoneCropState(int action) {
  if (action == CropCancel) {
    clearSelectionRect();
  } else if (action == CropApply) {
    if (selection_ && displayed_) {
      // Only the part of the frame that lies on the image is kept; an empty frame crops nothing.
      const QRect image(QPoint(0, 0), fromZoomed(QRect(QPoint(0, 0), displayed_->size())).size());
      // Example: at zoom 0.5 a displayed copy of 400 by 300 stands for an 800 by 600 image. A 200
      // by 200 frame at (700, 500) is clipped to 100 by 100, and toZoomed() turns that into 50 by
      // 50 at (350, 250).
      const QRect r = selection_->normalized().intersected(image);
      if (r.width() > 0 && r.height() > 0) {
        setImageSize(r.width(), r.height());
        displayed_ = std::make_unique<QPixmap>(cropPixmap(displayed_.get(), toZoomed(r)));
        auto* crop = new IEActCrop(r);
        const float z = zoomFactor();
        crop->setViewCenter(QPoint(int(viewCenter_.x() / z), int(viewCenter_.y() / z)));
        log_->addAction(crop);
      } else {
        Logger::instance()->fatal(logLine("NS_ScrollCaptureApp::IEApplicationContext", "handleDoneCropState",
                                          "crop frame outside the image, nothing cropped"));
      }
    }
    clearSelectionRect();
    Logger::instance()->debug(logLine("NS_ScrollCaptureApp::IEApplicationContext", "handleDoneCropState",
                                      "TODO: implement this later, just come back to DrawMode after crop !"));
  } else {
    return;
  }
  // The mode comes first because the ChooseEditModeState constructor picks the cursor from it;
  // with CmdCrop still set it would choose the cross.
  setEditMode(CmdDraw, true);
  setState(new ChooseEditModeState(), false);
  updateView();
}

// Without a current text state the cast gives null and nothing happens. The text state stays
// current, and its committed flag keeps a later leave() from adding the text again.
void IEApplicationContext::commitTextEditing() {
  if (auto* text = dynamic_cast<IETextEditingState*>(state_)) text->leaveEditingMode();
}

void IEApplicationContext::onShiftPressed() {
  shift_ = true;
  if (state_) state_->onShiftPressed();
}

void IEApplicationContext::onShiftReleased() {
  shift_ = false;
  if (state_) state_->onShiftReleased();
}

void IEApplicationContext::updateCursor() {
  if (!window_) return;
  switch (editMode_) {
    case CmdCrop:
    case CmdShape: window_->setCursor(Qt::CrossCursor); break;
    case CmdText: window_->setCursor(Qt::IBeamCursor); break;
    case CmdMove: window_->setCursor(Qt::SizeAllCursor); break;
    default: break;
  }
}

void IEApplicationContext::setCursorShape(Qt::CursorShape shape) {
  if (window_) window_->setCursor(shape);
}

// Trims an odd width or height by one pixel, so 801 by 601 becomes 800 by 600. The context keeps
// ownership, and the pointer is good until displayed_ is replaced, which a crop,
// setDisplayedImage() or this trimming does.
QPixmap* IEApplicationContext::displayedImage() {
  if (displayed_ && ((displayed_->width() % 2) || (displayed_->height() % 2))) {
    displayed_ = std::make_unique<QPixmap>(
        displayed_->copy(0, 0, displayed_->width() & ~1, displayed_->height() & ~1));
  }
  return displayed_.get();
}

void IEApplicationContext::setDisplayedImage(QPixmap* image) { displayed_.reset(image); }

// r is in image pixels. Unlike handleDoneCropState() this neither clips nor logs, so the rectangle
// passed in must already lie on the picture.
bool IEApplicationContext::applyCrop(const QRect& r) {
  setImageSize(r.width(), r.height());
  if (displayed_) displayed_ = std::make_unique<QPixmap>(cropPixmap(displayed_.get(), toZoomed(r)));
  return true;
}

float IEApplicationContext::zoomFactor() const { return zoom_ ? zoom_->scale() : 1.0f; }

// Runs after the zoom has its new scale. Going from 0.5 to 1.0 gives a ratio of 2, so a centre of
// (300, 200) moves to (600, 400) and the same image point stays in the middle.
void IEApplicationContext::zoomChanged(float old) {
  const float ratio = zoomFactor() / old;
  if (log_) {
    log_->commitProvisionalShape();
    if (original_) log_->refresh();
  }
  viewCenter_ = QPoint(int(std::floor(viewCenter_.x() * ratio)), int(std::floor(viewCenter_.y() * ratio)));
}

void IEApplicationContext::setZoomFactor(float f) {
  ensureZoom();
  const float old = zoomFactor();
  if (!zoom_->setScale(f)) return;
  zoomChanged(old);
  if (bottomBar_) bottomBar_->setZoomDisplay(zoomFactor());
  updateView();
}

void IEApplicationContext::stepZoom(int direction) {
  ensureZoom();
  const float old = zoomFactor();
  if (zoom_->step(direction == 1)) zoomChanged(old);
  if (bottomBar_) bottomBar_->setZoomDisplay(zoomFactor());
}

// value() answers (0, 0) for an index outside the list, such as the -1 left by destroy().
QPoint IEApplicationContext::currentOrigin() const { return origins_.value(originIndex_, QPoint(0, 0)); }

// Offsets are relative to the crop before, so they are summed. With origins (0, 0) and (100, 50),
// a crop at (20, 10) appends (120, 60). If that is undone and a crop at (5, 5) follows, (120, 60)
// is dropped and (105, 55) takes its place.
void IEApplicationContext::onCropActAdded(int orzXLeft, int orzYTop) {
  while (origins_.size() > originIndex_ + 1) origins_.removeLast();
  const QPoint origin = currentOrigin() + QPoint(orzXLeft, orzYTop);
  origins_.append(origin);
  ++originIndex_;
  logOrigin();
}

void IEApplicationContext::logOrigin() {
  qDebug() << "Last crop topleft (original CS): " << currentOrigin();
}

// --- coordinates

QPoint IEApplicationContext::toZoomed(const QPoint& p) const {
  // Truncates towards zero, so a round trip can lose precision: at zoom 0.5 an image x of 3
  // becomes 1, and fromZoomed() gives back 2.
  const float z = zoomFactor();
  return QPoint(int(p.x() * z), int(p.y() * z));
}

QRect IEApplicationContext::toZoomed(const QRect& r) const {
  const float z = zoomFactor();
  return QRect(int(r.left() * z), int(r.top() * z), int(r.width() * z), int(r.height() * z));
}

QPoint IEApplicationContext::fromZoomed(const QPoint& p) const {
  const float z = zoomFactor();
  return QPoint(int(p.x() / z), int(p.y() / z));
}

QRect IEApplicationContext::fromZoomed(const QRect& r) const {
  const float z = zoomFactor();
  return QRect(int(r.left() / z), int(r.top() / z), int(r.width() / z), int(r.height() / z));
}

// Puts the centre of v at the centre of the canvas. With an 800 by 600 canvas and a 400 by 300 v
// at (0, 0), the point (0, 0) lands at (200, 150). widgetToZoomed() uses the same integer halves
// and is the exact inverse.
QPoint IEApplicationContext::zoomedToWidget(const QPoint& p, const QRect& v) const {
  const QSize S = canvasSize_;
  return QPoint(S.width() / 2 - (v.left() + v.width() / 2) + p.x(), S.height() / 2 + p.y() - v.height() / 2 - v.top());
}

QPoint IEApplicationContext::widgetToZoomed(const QPoint& p, const QRect& v) const {
  const QSize S = canvasSize_;
  return QPoint(p.x() - S.width() / 2 + (v.left() + v.width() / 2), (v.top() + v.height() / 2) + p.y() - S.height() / 2);
}

QRect IEApplicationContext::zoomedRectToWidget(const QRect& r, const QRect& v) const {
  return QRect(zoomedToWidget(r.topLeft(), v), zoomedToWidget(r.bottomRight(), v));
}

QRect IEApplicationContext::widgetRectToZoomed(const QRect& r, const QRect& v) const {
  return QRect(widgetToZoomed(r.topLeft(), v), widgetToZoomed(r.bottomRight(), v));
}

// Maps the corners one by one, and bottomRight() is the last pixel inside. At zoom 2 a 10 pixel
// wide rectangle therefore spans 19 widget pixels, where toZoomed() gives 20.
QRect IEApplicationContext::imageRectToWidget(const QRect& r, const QRect& v) const {
  return QRect(imageToWidget(r.topLeft(), v), imageToWidget(r.bottomRight(), v));
}

QRect IEApplicationContext::widgetRectToImage(const QRect& r, const QRect& v) const {
  return QRect(widgetToImage(r.topLeft(), v), widgetToImage(r.bottomRight(), v));
}

// --- windows

void IEApplicationContext::setWindowTitle(const QString& title) {
  if (window_) window_->setWindowTitle(title);
}

void IEApplicationContext::showEditor() {
  if (!window_) return;
  window_->show();
  window_->activateWindow();
  bringWindowToTop(window_);
  forceForeground(window_);
}

void IEApplicationContext::updateView() {
  if (window_) window_->update();
}

void IEApplicationContext::updateViewRect(const QRect& r) {
  if (window_) window_->update(r);
}

void IEApplicationContext::setImageSize(int w, int h) {
  if (bottomBar_) bottomBar_->setImageSize(w, h);
}

IEWrapContentTextEdit* IEApplicationContext::createTextEdit() {
  if (!window_) return nullptr;
  return new IEWrapContentTextEdit(window_, fontSize_, color_);
}

void IEApplicationContext::onMousePress(QMouseEvent* event) {
  if (toolbar_) toolbar_->closeSubMenu();
  if (state_) state_->onMousePress(event);
}

void IEApplicationContext::onResize(QResizeEvent* event) {
  if (toolbar_) toolbar_->keepInParent(event->size(), toolbar_->geometry());
  if (state_) state_->onBaseWidgetResize(event);
}

// --- finishing

std::unique_ptr<QPixmap> IEApplicationContext::renderFinal() {
  if (!log_ || !original_) return nullptr;
  // A recognised shape still pending over its stroke is confirmed, so the picture is what the editor shows.
  log_->commitProvisionalShape();
  // Scale 1.0 exports at image resolution, whatever the editor's zoom.
  return std::unique_ptr<QPixmap>(log_->render(1.0));
}

void IEApplicationContext::handleFunction(int command) {
  // Text still being typed is committed first, or the rendered picture would miss it.
  commitTextEditing();
  switch (command) {
    case FuncForward: executeForwardFunction(); break;
    case FuncCopy: executeCopyFunction(); break;
    case FuncSave: executeSaveFunction(); break;
    case FuncDone: executeDone(); break;
    default: break;
  }
}

// report points to the signal to emit. The signal goes out before quitApp(), and the picture is a
// local object that the teardown does not touch. With nothing to render the editor stays open.
void IEApplicationContext::finishToClipboard(void (IEApplicationContext::*report)(int, int)) {
  std::unique_ptr<QPixmap> picture = renderFinal();
  if (!picture) return;
  copyImageToClipboard(picture->toImage());
  emit(this->*report)(picture->width(), picture->height());
  quitApp();
}

void IEApplicationContext::executeCopyFunction() { finishToClipboard(&IEApplicationContext::onCopyClicked); }

void IEApplicationContext::executeDone() { finishToClipboard(&IEApplicationContext::onDone); }

void IEApplicationContext::executeSaveFunction() {
  std::unique_ptr<QPixmap> picture = renderFinal();
  if (!picture) return;
  const QString path = saveImage(window_, QString(), picture->toImage(), QRect());
  // A cancelled dialog (or a failed write) keeps the editor open with its edits.
  if (path.isNull()) return;
  quitApp();
}

void IEApplicationContext::executeForwardFunction() {
  std::unique_ptr<QPixmap> picture = renderFinal();
  if (!picture) return;
  const QString last = lastScreenshotPath();
  if (!last.isNull()) QDir().mkpath(QFileInfo(last).absolutePath());
  const QString path = saveImage(window_, last, picture->toImage(), QRect());
  if (path.isNull()) return;
  emit onForwardClicked(path);
  quitApp();
}

}  // namespace NS_ScrollCaptureApp
