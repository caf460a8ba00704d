#include "screenshot_tool/editor/screenshot.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QWindow>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

#include "capture_tool/common/capture_image.h"
#include "platform/desktop/clipboard.h"
#include "platform/desktop/desktop_grab.h"
#include "platform/desktop/standard_folders.h"
#include "screenshot_tool/common/shot_logging.h"
#include "screenshot_tool/common/ui_texts.h"
#include "screenshot_tool/editor/edit_tools.h"
#include "screenshot_tool/editor/image_processing.h"
#include "screenshot_tool/editor/selection_widgets.h"

namespace shot {

namespace {

const QColor kFrameColour(2, 166, 250);
const QColor kVeilColour(0, 0, 0, 0x66);
constexpr int kKeyStep = 5;
constexpr int kSubMenuTimeoutMs = 5000;

const desktop::DesktopGrabber* gGrabber = nullptr;
std::function<QVector<desktop::DesktopWindow>()>& windowLister() {
  static std::function<QVector<desktop::DesktopWindow>()> lister = [] { return desktop::listDesktopWindows(); };
  return lister;
}
ScreenShot::SavePathChooser& savePathChooser() {
  // The dialog is a window of its own, not a child of the overlay, so the overlay's style rules do not
  // reach it and it keeps the desktop's look; it stays above the overlay it belongs to.
  static ScreenShot::SavePathChooser chooser = [](QWidget* parent, const QString& proposed) {
    QFileDialog dialog(nullptr, QFileDialog::tr("Save As"), proposed,
                       QStringLiteral("%1 Files (*.%2);;All Files (*)").arg("PNG", "png"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.winId();
    if (parent && parent->window()->windowHandle())
      dialog.windowHandle()->setTransientParent(parent->window()->windowHandle());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
  };
  return chooser;
}
QVector<QRect>& processWindowList() {
  static QVector<QRect> list;
  return list;
}

const desktop::DesktopGrabber& grabber() {
  static const desktop::QtDesktopGrabber real;
  return gGrabber ? *gGrabber : real;
}

// The folder of saved and forwarded pictures: the pictures folder, else the home folder; made when missing.
QString pictureFolder() {
  QString folder = desktop::picturesFolder();
  if (folder.isEmpty()) folder = desktop::homeFolder();
  QDir().mkpath(folder);
  return folder;
}

// A new file in that folder, named after the current time.
QString defaultShotPath() {
  const QString folder = pictureFolder();
  return QDir(folder).filePath(defaultShotFileName(QDateTime::currentDateTimeUtc(), folder));
}

}  // namespace

void ScreenShot::setGrabber(const desktop::DesktopGrabber* g) { gGrabber = g; }
void ScreenShot::setWindowLister(std::function<QVector<desktop::DesktopWindow>()> lister) {
  windowLister() = std::move(lister);
}
void ScreenShot::setSavePathChooser(SavePathChooser chooser) { savePathChooser() = std::move(chooser); }
const QVector<QRect>& ScreenShot::windowList() { return processWindowList(); }

ScreenShot::ScreenShot(bool flag, const QString& text, QWidget* parent) : QDialog(parent) {
  qRegisterMetaType<shot::Modes>("shot::Modes");
  ensureKitResources();
  for (int i = 0; i < 8; ++i) {
    auto* dot = new QLabel(this);
    dot->setObjectName("TransWg");
    dot->setPixmap(QPixmap(shotImage("dot_resize_capture_fill")));
    dot->setFixedSize(5, 5);
    dot->hide();
    dots_.append(dot);
  }
  leftEdge_ = new BorderScreenShot(this, BorderScreenShot::Vertical);
  rightEdge_ = new BorderScreenShot(this, BorderScreenShot::Vertical);
  topEdge_ = new BorderScreenShot(this, BorderScreenShot::Horizontal);
  bottomEdge_ = new BorderScreenShot(this, BorderScreenShot::Horizontal);
  topLeft_ = new CornerScreenshot(this);
  topRight_ = new CornerScreenshot(this);
  bottomLeft_ = new CornerScreenshot(this);
  bottomRight_ = new CornerScreenshot(this);
  connect(leftEdge_, &BorderScreenShot::onDragged, this, &ScreenShot::onResizeLeftVerBorderDrag);
  connect(rightEdge_, &BorderScreenShot::onDragged, this, &ScreenShot::onResizeRightVerBorderDrag);
  connect(topEdge_, &BorderScreenShot::onDragged, this, &ScreenShot::onResizeTopHorBorderDrag);
  connect(bottomEdge_, &BorderScreenShot::onDragged, this, &ScreenShot::onResizeBotHorBorderDrag);
  connect(topLeft_, &CornerScreenshot::onDragged, this, &ScreenShot::onResizeCornerTopLeft);
  connect(topRight_, &CornerScreenshot::onDragged, this, &ScreenShot::onResizeCornerTopRight);
  connect(bottomLeft_, &CornerScreenshot::onDragged, this, &ScreenShot::onResizeCornerBotLeft);
  connect(bottomRight_, &CornerScreenshot::onDragged, this, &ScreenShot::onResizeCornerBotRight);
  // While a tool draws, the handles do not resize the selection, as the label does not move it.
  for (BorderScreenShot* edge : {leftEdge_, rightEdge_, topEdge_, bottomEdge_})
    connect(this, &ScreenShot::onDisableMoveResize, edge, &BorderScreenShot::disableResize);
  for (CornerScreenshot* corner : {topLeft_, topRight_, bottomLeft_, bottomRight_})
    connect(this, &ScreenShot::onDisableMoveResize, corner, &CornerScreenshot::disableResize);
  for (BorderScreenShot* edge : {leftEdge_, rightEdge_, topEdge_, bottomEdge_}) {
    connect(edge, &BorderScreenShot::clicked, this, &ScreenShot::onDrawText);
    connect(edge, &BorderScreenShot::onReleaseMove, this, &ScreenShot::onShowMenu);
    edge->hide();
  }
  for (CornerScreenshot* corner : {topLeft_, topRight_, bottomLeft_, bottomRight_}) {
    connect(corner, &CornerScreenshot::clicked, this, &ScreenShot::onDrawText);
    connect(corner, &CornerScreenshot::onReleaseMove, this, &ScreenShot::onShowMenu);
    corner->hide();
  }

  screens_ = grabber().screens();
  label_ = new DropRegionPixmap(this);
  label_->hide();
  connect(label_, &DropRegionPixmap::drag, this, &ScreenShot::onHideMenu);
  connect(label_, &DropRegionPixmap::drag, this, &ScreenShot::onUpdatePixmap);
  connect(label_, &DropRegionPixmap::releaseMove, this, &ScreenShot::onShowMenu);
  connect(label_, &DropRegionPixmap::resetMode, this, &ScreenShot::onResetMode);
  connect(label_, &DropRegionPixmap::setMousePress, this, &ScreenShot::onHideSubTools);
  connect(label_, &DropRegionPixmap::closeScreenshot, this, &ScreenShot::onForceCloseScreenshot);
  connect(this, &ScreenShot::onDisableMoveResize, label_, &DropRegionPixmap::disableMove);

  actionBar_ = new MenuScreenShot(this, flag, text);
  actionBar_->setWindowFlags(actionBar_->windowFlags() | Qt::FramelessWindowHint);
  actionBar_->hide();
  connect(actionBar_, &MenuScreenShot::menuCancelClick, this, &ScreenShot::onMenuCancelClick);
  connect(actionBar_, &MenuScreenShot::menuSaveClick, this, &ScreenShot::onMenuSaveClick);
  connect(actionBar_, &MenuScreenShot::menuAcceptClick, this, &ScreenShot::onMenuAcceptClick);
  connect(actionBar_, &MenuScreenShot::menuCopyClick, this, &ScreenShot::onMenuCopyClick);
  connect(actionBar_, &MenuScreenShot::menuSend2MeClick, this, &ScreenShot::onMenuSend2MeClick);
  connect(actionBar_, &MenuScreenShot::menuForwardClick, this, &ScreenShot::onMenuForwardClick);

  cursor_ = QPixmap(shotImage("capture_icon_cursor"));
  if (!cursor_.isNull()) setCursor(QCursor(cursor_, cursor_.width() / 2, cursor_.height() / 2));
  setMouseTracking(true);

  hint_ = new ToastScreenShot(this);
  hint_->setFixedSize(hint_->fittedSize(QSize(500, 150)));
  hintTimer_ = new QTimer(this);
  hintTimer_->setSingleShot(true);
  connect(hintTimer_, &QTimer::timeout, hint_, &QWidget::close);
  hintTimer_->start(3000);

  engine_ = new ImageProcessing(this);
  engine_->hide();
  editTools_ = new EditTools(this);
  editTools_->hide();
  penMenu_ = new PenMenu(this);
  penMenu_->hide();
  polygonMenu_ = new PolygonMenu(this);
  polygonMenu_->hide();
  colorMenu_ = new ColorSizeMenu(this);
  colorMenu_->hide();

  connect(engine_, &ImageProcessing::getDisplayImage, this, &ScreenShot::onGetImage);
  connect(engine_, &ImageProcessing::enableUndo, editTools_, &EditTools::onEnableUndo);
  connect(engine_, &ImageProcessing::enableRedo, editTools_, &EditTools::onEnableRedo);
  connect(engine_, &ImageProcessing::drawTextEnd, this, &ScreenShot::onCopy);
  connect(engine_, &ImageProcessing::drawTextEnd, this, &ScreenShot::onAccept);
  connect(engine_, &ImageProcessing::drawTextEnd, this, &ScreenShot::onSave);
  connect(engine_, &ImageProcessing::drawTextEnd, label_, &DropRegionPixmap::onSetEnableCreateText);
  connect(label_, &DropRegionPixmap::setMouseMove, engine_, &ImageProcessing::onMouseMove);
  connect(label_, &DropRegionPixmap::setMousePress, engine_, &ImageProcessing::onMousePress);
  connect(label_, &DropRegionPixmap::setMouseRelease, engine_, &ImageProcessing::onMouseRelease);
  connect(label_, &DropRegionPixmap::drawAText, engine_, &ImageProcessing::drawAText);
  connect(label_, &DropRegionPixmap::detect, this, &ScreenShot::detect);
  connect(editTools_, &EditTools::mode, engine_, &ImageProcessing::onGetMode);
  connect(editTools_, &EditTools::mode, label_, &DropRegionPixmap::onGetMode);
  connect(editTools_, &EditTools::mode, this, &ScreenShot::onGetMode);
  connect(editTools_, &EditTools::cursor, label_, &DropRegionPixmap::onSetCursor);
  connect(editTools_, &EditTools::setPos, this, &ScreenShot::onPosEditToolMenu);
  connect(editTools_, &EditTools::setHideSubMenus, this, &ScreenShot::onHideSubTools);
  connect(editTools_, &EditTools::setShowSubMenus, this, &ScreenShot::onShowSubTools);
  connect(editTools_, &EditTools::inEditMenu, this, &ScreenShot::onInEditMenu);
  for (ToolSubMenu* menu : {static_cast<ToolSubMenu*>(penMenu_), static_cast<ToolSubMenu*>(polygonMenu_)}) {
    connect(menu, &ToolSubMenu::mode, engine_, &ImageProcessing::onGetMode);
    connect(menu, &ToolSubMenu::mode, label_, &DropRegionPixmap::onGetMode);
    connect(menu, &ToolSubMenu::mode, this, &ScreenShot::onGetMode);
    connect(menu, &ToolSubMenu::cursor, label_, &DropRegionPixmap::onSetCursor);
    connect(menu, &ToolSubMenu::startSubMenuTimer, this, &ScreenShot::onStartSubMenuTimer);
    connect(menu, &ToolSubMenu::stopSubMenuTimer, this, &ScreenShot::onStopSubMenuTimer);
  }
  connect(colorMenu_, &ColorSizeMenu::setColor, engine_, &ImageProcessing::setColor);
  connect(colorMenu_, &ColorSizeMenu::setColor, label_, &DropRegionPixmap::onSetColor);
  connect(colorMenu_, &ColorSizeMenu::setColor, this, &ScreenShot::onGetColor);
  connect(colorMenu_, &ColorSizeMenu::setWidth, engine_, &ImageProcessing::setWidth);
  connect(colorMenu_, &ColorSizeMenu::setWidth, label_, &DropRegionPixmap::onSetWidth);
  connect(colorMenu_, &ColorSizeMenu::setWidth, this, &ScreenShot::onGetWidth);
  connect(colorMenu_, &ColorSizeMenu::startSubMenuTimer, this, &ScreenShot::onStartSubMenuTimer);
  connect(colorMenu_, &ColorSizeMenu::stopSubMenuTimer, this, &ScreenShot::onStopSubMenuTimer);

  buildWindowList();

  const QPoint pointer = QCursor::pos();
  QRect pointerScreen = screens_.isEmpty() ? QRect() : screens_.first();
  for (const QRect& r : screens_) {
    minX_ = std::min(minX_, r.x());
    minY_ = std::min(minY_, r.y());
    maxRight_ = std::max(maxRight_, r.x() + r.width());
    maxBottom_ = std::max(maxBottom_, r.y() + r.height());
    if (r.contains(pointer)) pointerScreen = r;
  }
  dx_ = std::abs(minX_);
  dy_ = std::abs(minY_);
  label_->setScreenRects(screens_);
  hint_->move((pointerScreen.width() - hint_->width()) / 2 + pointerScreen.x() + dx_, pointerScreen.y() + dy_ + 20);

  subMenuTimer_ = new QTimer(this);
  subMenuTimer_->setSingleShot(true);
  subMenuTimer_->setInterval(kSubMenuTimeoutMs);
  connect(subMenuTimer_, &QTimer::timeout, this, &ScreenShot::onHideSubTools);

  grabDesktopPicture();
  veil_ = QPixmap(working_.size());
  veil_.fill(Qt::transparent);
  {
    QPainter painter(&veil_);
    painter.fillRect(veil_.rect(), kVeilColour);
  }
  background_ = QPixmap(working_.size());
  background_.fill(Qt::transparent);
  {
    QPainter painter(&background_);
    painter.drawPixmap(QRect(0, 0, virtualDesktop_.width(), virtualDesktop_.height()), working_);
    painter.drawPixmap(0, 0, veil_);
  }
  setBackground(background_);

  setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
  setWindowState(windowState() | Qt::WindowFullScreen);
  activateWindow();
  move(virtualDesktop_.topLeft());
  setFixedSize(virtualDesktop_.size());
  hint_->show();
  hint_->raise();
}

ScreenShot::~ScreenShot() = default;

void ScreenShot::buildWindowList() {
  QVector<QRect>& list = processWindowList();
  list.clear();
  QScreen* primary = QGuiApplication::primaryScreen();
  const QSize screenSize = primary ? primary->geometry().size() : QSize();
  for (const desktop::DesktopWindow& w : windowLister()()) {
    if (w.hidden) continue;
    if (w.title.isEmpty() && !w.dock) continue;
    if (!w.maximized && w.frameGeometry.size() == screenSize) continue;
    list.append(w.geometry);
    list.append(w.frameGeometry);
  }
}

void ScreenShot::grabDesktopPicture() {
  virtualDesktop_ = boundingRectOfScreens(screens_);
  // grabDesktop paints each screen's grab (device pixels) at its place and size in the overlay's own
  // pixels, so the picture needs no scaling for a device pixel ratio above 1.
  std::unique_ptr<QPixmap> grab(grabDesktop(virtualDesktop_, grabber()));
  working_ = *grab;
}

void ScreenShot::setBackground(const QPixmap& picture) {
  QPalette palette = this->palette();
  const QPixmap scaled = picture.size() == virtualDesktop_.size()
                             ? picture
                             : picture.scaled(virtualDesktop_.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  palette.setBrush(QPalette::All, backgroundRole(), QBrush(scaled));
  setPalette(palette);
  setAutoFillBackground(true);
  update();
}

QRect ScreenShot::pressScreenOr(const QPoint& global) const {
  for (const QRect& r : screens_) {
    if (r.contains(global)) return r;
  }
  return screens_.isEmpty() ? QRect() : screens_.first();
}

void ScreenShot::detect(QPoint global) {
  if (closed_) return;
  const QVector<QRect>& list = processWindowList();
  const int hit = hoveredWindow(list, global);
  windowHit_ = hit >= 0;
  const QRect match = windowHit_ ? list[hit] : QRect(0, 0, 0, 0);
  sel_.left = std::max(match.x(), minX_);
  sel_.top = std::max(match.y(), minY_);
  sel_.right = std::min(match.x() + match.width(), maxRight_);
  sel_.bottom = std::min(match.y() + match.height(), maxBottom_);
  highlight_ = background_.copy();
  {
    QPainter painter(&highlight_);
    painter.setPen(QPen(kFrameColour, 2));
    painter.drawRect(sel_.left + dx_, sel_.top + dy_, sel_.width(), sel_.height());
  }
  setBackground(highlight_);
}

QPixmap ScreenShot::selectedPicture() const { return working_.copy(sel_.rect()); }

void ScreenShot::showSelection() {
  if (closed_) return;
  const QRect r = sel_.rect();
  QPixmap part = working_.copy(r);
  if (!part.isNull()) {
    QPainter painter(&part);
    painter.setPen(QPen(kFrameColour, 1));
    painter.drawRect(0, 0, r.width() - 1, r.height() - 1);
  }
  label_->setPixmap(part);
  label_->setGeometry(r);
  label_->raise();
  label_->show();
  placeDots();
  placeHandles();
}

void ScreenShot::placeDots() {
  const int h = 5 / 2;
  const int L = sel_.left, T = sel_.top, R = sel_.right, B = sel_.bottom, W = sel_.width(), H = sel_.height();
  const QPoint at[] = {{L, T},         {R, T},         {L, B},         {R, B},
                       {L + W / 2, T}, {L + W / 2, B}, {L, T + H / 2}, {R, T + H / 2}};
  for (int i = 0; i < 8; ++i) {
    dots_[i]->move(at[i] - QPoint(h, h));
    dots_[i]->show();
    dots_[i]->raise();
  }
  editTools_->raise();
}

void ScreenShot::placeHandles() {
  const int L = sel_.left, T = sel_.top, R = sel_.right, B = sel_.bottom, W = sel_.width(), H = sel_.height();
  leftEdge_->setGeometry(L - 5, T, 10, H);
  rightEdge_->setGeometry(R - 5, T, 10, H);
  topEdge_->setGeometry(L, T - 5, W, 10);
  bottomEdge_->setGeometry(L, B - 5, W, 10);
  topLeft_->setGeometry(L - 5, T - 5, 10, 10);
  topRight_->setGeometry(R - 5, T - 5, 10, 10);
  bottomLeft_->setGeometry(L - 5, B - 5, 10, 10);
  bottomRight_->setGeometry(R - 5, B - 5, 10, 10);
  for (QWidget* w : std::initializer_list<QWidget*>{leftEdge_, rightEdge_, topEdge_, bottomEdge_, topLeft_, topRight_,
                                                    bottomLeft_, bottomRight_}) {
    w->show();
    w->raise();
  }
  editTools_->raise();
}

void ScreenShot::onUpdatePixmap(QPoint topLeft, QPoint botRight) {
  if (closed_) return;
  if (topLeft.x() < 0 || topLeft.y() < 0 || botRight.x() > width() || botRight.y() > height()) return;
  sel_ = {topLeft.x(), topLeft.y(), topLeft.x() + std::abs(topLeft.x() - botRight.x()),
          topLeft.y() + std::abs(topLeft.y() - botRight.y())};
  showSelection();
}

void ScreenShot::resizeTo(int left, int top, int right, int bottom) {
  onUpdatePixmap(QPoint(left, top), QPoint(right, bottom));
  onHideMenu();
}

void ScreenShot::onResizeLeftVerBorderDrag(int d) {
  const QRect r = label_->geometry();
  if (d >= r.width() || r.x() + d <= x()) return;
  resizeTo(r.x() + d, r.y(), r.x() + r.width(), r.y() + r.height());
}

void ScreenShot::onResizeRightVerBorderDrag(int d) {
  const QRect r = label_->geometry();
  if (r.width() + d <= 0 || r.x() + r.width() + d >= width()) return;
  resizeTo(r.x(), r.y(), r.x() + r.width() + d, r.y() + r.height());
}

void ScreenShot::onResizeTopHorBorderDrag(int d) {
  const QRect r = label_->geometry();
  if (d >= r.height() || r.y() + d <= y()) return;
  resizeTo(r.x(), r.y() + d, r.x() + r.width(), r.y() + r.height());
}

void ScreenShot::onResizeBotHorBorderDrag(int d) {
  const QRect r = label_->geometry();
  if (r.height() + d <= 0 || r.y() + r.height() + d >= height()) return;
  resizeTo(r.x(), r.y(), r.x() + r.width(), r.y() + r.height() + d);
}

void ScreenShot::onResizeCornerTopLeft(int ddx, int ddy) {
  const QRect r = label_->geometry();
  if (ddx >= r.width() || r.x() + ddx <= x() || ddy >= r.height() || r.y() + ddy <= y()) return;
  resizeTo(r.x() + ddx, r.y() + ddy, r.x() + r.width(), r.y() + r.height());
}

void ScreenShot::onResizeCornerTopRight(int ddx, int ddy) {
  const QRect r = label_->geometry();
  if (r.width() + ddx <= 0 || r.x() + r.width() + ddx >= width() || ddy >= r.height() || r.y() + ddy <= y()) return;
  resizeTo(r.x(), r.y() + ddy, r.x() + r.width() + ddx, r.y() + r.height());
}

void ScreenShot::onResizeCornerBotLeft(int ddx, int ddy) {
  const QRect r = label_->geometry();
  if (ddx >= r.width() || r.x() + ddx <= x() || r.height() + ddy <= 0 || r.y() + r.height() + ddy >= height()) return;
  resizeTo(r.x() + ddx, r.y(), r.x() + r.width(), r.y() + r.height() + ddy);
}

void ScreenShot::onResizeCornerBotRight(int ddx, int ddy) {
  const QRect r = label_->geometry();
  if (r.width() + ddx <= 0 || r.x() + r.width() + ddx >= width() || r.height() + ddy <= 0 ||
      r.y() + r.height() + ddy >= height()) {
    return;
  }
  resizeTo(r.x(), r.y(), r.x() + r.width() + ddx, r.y() + r.height() + ddy);
}

void ScreenShot::onGetImage(QPixmap picture) {
  if (closed_) return;
  working_ = picture;
  showSelection();
}

void ScreenShot::toClipboard(const QPixmap& picture) {
  if (picture.isNull()) {
    logDebug("[ERROR]ScreenShot::savePixmapToClipboardUseWin32 pixmap null");
  } else if (desktop::copyImageAsBitmap(picture.toImage()) == 0) {
    return;
  } else {
    logDebug("[ERROR]ScreenShot::savePixmapToClipboardUseWin32 OpenClipboard Fail");
  }
  if (QClipboard* clipboard = QApplication::clipboard()) clipboard->setPixmap(picture);
}

bool ScreenShot::writePicture(const QString& path, const QPixmap& picture) {
  if (!picture.isNull() && picture.save(path, "PNG")) return true;
  const std::string message = "[ERROR]ScreenShot: could not write the picture to " + path.toStdString();
  logDebug(message.c_str());
  if (auto console = LogHolder::instance().consoleLogger()) console->error("{}", message);
  return false;
}

void ScreenShot::showWriteFailure() {
  // The start hint's box tells the user, for 3 s, in the place the hint had.
  if (!hint_ || !hintTimer_) return;
  const int centre = hint_->x() + hint_->width() / 2;
  hint_->setText(UiTexts::instance()->text(28));
  hint_->setFixedSize(hint_->fittedSize(QSize(300, 60)));
  hint_->move(centre - hint_->width() / 2, hint_->y());
  hint_->show();
  hint_->raise();
  hintTimer_->start(3000);
}

void ScreenShot::finishAccept() {
  if (!CaptureOptions::instance()->enableAccept() || pendingAction_ != 1) return;
  toClipboard(selectedPicture());
  emit onMenuAcceptActionClick(sel_.width(), sel_.height());
  closeOverlay();
}

void ScreenShot::finishCopy() {
  toClipboard(selectedPicture());
  emit onMenuCopyClicked(sel_.width(), sel_.height());
  closeOverlay();
}

void ScreenShot::finishSave() {
  const QString path = savePathChooser()(this, defaultShotPath());
  if (path.isEmpty() || closed_) return;
  // A failed write leaves the overlay open with its selection: nothing is reported as saved.
  if (!writePicture(path, selectedPicture())) return showWriteFailure();
  emit saveClicked(QFileInfo(path).absolutePath());
  closeOverlay();
}

void ScreenShot::finishAfterText(int action, void (ScreenShot::*finish)()) {
  pendingAction_ = action;
  if (label_->hasOpenText()) {
    label_->onTerminateTextEditArea(false);
    // A text being drawn finishes the action through drawTextEnd; an empty one draws nothing: finish at once.
    if (!label_->textAllowed()) return;
  }
  (this->*finish)();
}

void ScreenShot::onMenuAcceptClick() { finishAfterText(1, &ScreenShot::finishAccept); }

void ScreenShot::onMenuCopyClick() { finishAfterText(2, &ScreenShot::finishCopy); }

void ScreenShot::onMenuSend2MeClick() {
  toClipboard(selectedPicture());
  emit onMenuSend2Me(sel_.width(), sel_.height());
  closeOverlay();
}

void ScreenShot::onMenuSaveClick() { finishAfterText(3, &ScreenShot::finishSave); }

void ScreenShot::onMenuForwardClick() { onForward(true); }

void ScreenShot::onMenuCancelClick() {
  if (actionBar_) actionBar_->close();
  closeOverlay();
}

void ScreenShot::onAccept(bool ok) {
  if (ok && pendingAction_ == 1 && !closed_) finishAccept();
}

void ScreenShot::onCopy(bool ok) {
  if (ok && pendingAction_ == 2 && !closed_) finishCopy();
}

void ScreenShot::onSave(bool ok) {
  if (ok && pendingAction_ == 3 && !closed_) finishSave();
}

void ScreenShot::onForward(bool ok) {
  if (!ok || closed_) return;
  const QString path = defaultShotPath();
  if (!writePicture(path, selectedPicture())) return showWriteFailure();
  emit onForwardClicked(path);
  closeOverlay();
}

void ScreenShot::closeOverlay() {
  if (closed_) return;
  closed_ = true;
  hide();
  QList<QObject*> parts;
  for (QObject* o : std::initializer_list<QObject*>{actionBar_, label_, hint_, hintTimer_, leftEdge_, rightEdge_,
                                                    topEdge_, bottomEdge_, topLeft_, topRight_, bottomLeft_,
                                                    bottomRight_, editTools_, engine_, colorMenu_, penMenu_,
                                                    polygonMenu_, subMenuTimer_}) {
    parts.append(o);
  }
  for (QLabel* dot : dots_) parts.append(dot);
  // Deferred: a close can come from a signal of one of these parts.
  for (QObject* part : parts) {
    if (!part) continue;
    part->disconnect();
    disconnect(part);
    part->deleteLater();
  }
  dots_.clear();
  actionBar_ = nullptr;
  label_ = nullptr;
  hint_ = nullptr;
  hintTimer_ = nullptr;
  leftEdge_ = rightEdge_ = topEdge_ = bottomEdge_ = nullptr;
  topLeft_ = topRight_ = bottomLeft_ = bottomRight_ = nullptr;
  editTools_ = nullptr;
  engine_ = nullptr;
  colorMenu_ = nullptr;
  penMenu_ = nullptr;
  polygonMenu_ = nullptr;
  subMenuTimer_ = nullptr;
  working_ = QPixmap();
  emit onClose();
}

void ScreenShot::closeEvent(QCloseEvent* event) {
  event->ignore();
  closeOverlay();
}

void ScreenShot::onDrawText() {
  if (!closed_ && mode_ == Text) label_->onTerminateTextEditArea(false);
}

void ScreenShot::rememberMode(Modes m) {
  if (m >= Rectangle && m <= Arrow) lastShapeMode_ = m;
  if (m == Pen || m == Highlighter || m == Pixelate) lastPenMode_ = m;
}

void ScreenShot::onGetMode(Modes m) {
  if (closed_) return;
  mode_ = m;
  editTools_->selectTool(m);
  emit onDisableMoveResize(!(m == Undo || m == Redo || m == None));
  rememberMode(m);
  editTools_->clearOpenSubMenu();
}

void ScreenShot::onResetMode() {
  if (closed_) return;
  engine_->onGetMode(None);
  label_->onGetMode(None);
  mode_ = None;
  editTools_->selectTool(None);
  emit onDisableMoveResize(false);
  editTools_->clearOpenSubMenu();
}

void ScreenShot::chooseModeFromKeyboard(Modes m) {
  engine_->onGetMode(m);
  label_->onGetMode(m);
  label_->onSetCursor(QCursor(Qt::CrossCursor));
  mode_ = m;
  editTools_->selectTool(m);
  emit onDisableMoveResize(true);
  rememberMode(m);
  editTools_->clearOpenSubMenu();
}

void ScreenShot::onForceCloseScreenshot() {
  if (closed_) return;
  if (mode_ != Text) engine_->onEscapeDrawingAction();
  if (mode_ == None) {
    closeOverlay();
  } else if (engine_->isIdle() || mode_ == Text) {
    onResetMode();
  }
}

void ScreenShot::onGetColor(QColor c) {
  if (closed_) return;
  colour_ = c;
  editTools_->clearOpenSubMenu();
  editTools_->setColorIcon(c.name());
}

void ScreenShot::onGetWidth(int w) {
  if (closed_) return;
  width_ = w;
  editTools_->setIcoWidth(w);
}

void ScreenShot::onPosEditToolMenu(int px, int py) {
  toolBarPos_.x = px;
  toolBarPos_.y = py;
  onHideSubTools();
}

void ScreenShot::onInEditMenu(bool in) {
  inEditBar_ = in;
  if (colorMenu_) colorMenu_->raise();
}

void ScreenShot::onShowMenu() {
  if (closed_) return;
  const Placement p = placeActionBar(pressScreen_, dx_, dy_, sel_, actionBar_->menuSize().width());
  actionBarPos_ = p;
  actionBar_->showAt(p.x, p.y);
  actionBar_->raise();
  onShowEditMenu();
  editTools_->raise();
}

void ScreenShot::onShowEditMenu() {
  if (closed_) return;
  const Placement p = placeEditTools(pressScreen_, dx_, dy_, sel_, actionBar_->menuSize().width(), actionBarPos_.x,
                                     actionBarPos_.placement);
  toolBarPos_ = p;
  editTools_->showAt(p.x, p.y);
  editTools_->raise();
  engine_->loadSelection(working_.copy(), 0, 0);
}

void ScreenShot::onHideMenu() {
  if (actionBar_) actionBar_->hide();
  if (editTools_) editTools_->hide();
}

void ScreenShot::onShowSubTools(Modes m) {
  if (closed_) return;
  const SubMenuPlacement p =
      placeSubMenu(m, editTools_->x(), editTools_->y(), toolBarPos_.placement, pressScreen_, dx_);
  if (m == ColorSize) editTools_->setColorHover(false);
  penMenu_->setVisible(false);
  polygonMenu_->setVisible(false);
  colorMenu_->setVisible(false);
  if (m == PenGroup) {
    penMenu_->arrange(p.right);
    penMenu_->showAt(p.x, p.y);
    penMenu_->markCurrent(lastPenMode_);
  } else if (m == ShapeGroup) {
    polygonMenu_->arrange(p.right);
    polygonMenu_->showAt(p.x, p.y);
    polygonMenu_->markCurrent(lastShapeMode_);
  } else if (m == ColorSize) {
    colorMenu_->showAt(p.x, p.y);
  }
  subMenuTimer_->start(kSubMenuTimeoutMs);
  subMenuTimerRunning_ = true;
  subMenusHidden_ = false;
}

void ScreenShot::onHideSubTools() {
  if (closed_) return;
  penMenu_->hide();
  polygonMenu_->hide();
  colorMenu_->hide();
  editTools_->clearOpenSubMenu();
  subMenuTimer_->stop();
  subMenuTimerRunning_ = false;
  editTools_->setColorHover(true);
  subMenusHidden_ = true;
}

void ScreenShot::onStartSubMenuTimer() {
  if (closed_) return;
  if (subMenuTimerRunning_) subMenuTimer_->stop();
  subMenuTimer_->start(kSubMenuTimeoutMs);
  subMenuTimerRunning_ = true;
  subMenusHidden_ = false;
}

void ScreenShot::onStopSubMenuTimer() {
  if (closed_) return;
  subMenuTimer_->stop();
  subMenuTimerRunning_ = false;
}

void ScreenShot::mousePressEvent(QMouseEvent* event) {
  if (closed_ || inEditBar_) return;
  if (event->button() == Qt::RightButton) {
    mousePressed_ = true;
    selectionDone_ = true;
    onResetMode();
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  if (mode_ == Text) {
    label_->onTerminateTextEditArea(false);
    return;
  }
  if (mode_ != None) return;
  pressScreen_ = pressScreenOr(event->globalPos());
  if (hint_) hint_->close();
  mousePressed_ = true;
  selectionDone_ = false;
  lastDrag_ = QPoint(-1, -1);
  dragStarted_ = false;
  pressPos_ = event->pos();
  if (!cursor_.isNull()) setCursor(QCursor(cursor_, cursor_.width() / 2, cursor_.height() / 2));
  label_->setDetectEnabled(false);
  if (phase_ != 4) phase_ = 3;
  onHideSubTools();
}

void ScreenShot::mouseMoveEvent(QMouseEvent* event) {
  if (closed_ || inEditBar_) return;
  if (phase_ == 0 && mode_ == None) detect(event->globalPos());
  if (!(event->buttons() & Qt::LeftButton) || !mousePressed_ || selectionDone_ || mode_ != None) return;
  if (!dragStarted_) {
    dragStarted_ = true;
    update();
    actionBar_->hide();
    editTools_->hide();
    if (phase_ == 3) {
      setBackground(background_);
      phase_ = 4;
    }
  }
  lastDrag_ = event->pos();
  sel_ = {std::min(pressPos_.x(), lastDrag_.x()), std::min(pressPos_.y(), lastDrag_.y()),
          std::max(pressPos_.x(), lastDrag_.x()), std::max(pressPos_.y(), lastDrag_.y())};
  showSelection();
}

void ScreenShot::mouseReleaseEvent(QMouseEvent* event) {
  if (closed_ || inEditBar_) return;
  if (event->button() == Qt::RightButton) {
    onForceCloseScreenshot();
    return;
  }
  if (event->button() != Qt::LeftButton || !(mode_ == None || mode_ == Undo || mode_ == Redo)) return;
  if (dragStarted_) {
    onShowMenu();
    lastDrag_ = QPoint(-1, -1);
    setCursor(Qt::ArrowCursor);
    editTools_->collapseRedo();
    phase_ = 4;
  } else if (phase_ == 3 && mousePressed_) {
    const QRect& S = pressScreen_;
    if (windowHit_) {
      sel_.left = std::max(sel_.left, S.x());
      sel_.top = std::max(sel_.top, S.y());
      sel_.right = std::min(sel_.right, S.x() + S.width());
      sel_.bottom = std::min(sel_.bottom, S.y() + S.height());
    } else {
      sel_ = Selection::fromRect(defaultBox(event->globalPos(), S));
    }
    setBackground(background_);
    sel_ = {sel_.left + dx_, sel_.top + dy_, sel_.right + dx_, sel_.bottom + dy_};
    showSelection();
    onShowMenu();
    setCursor(Qt::ArrowCursor);
    setMouseTracking(false);
    phase_ = 4;
  }
  selectionDone_ = true;
  mousePressed_ = false;
  dragStarted_ = false;
}

void ScreenShot::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) closeOverlay();
}

void ScreenShot::keyPressEvent(QKeyEvent* event) {
  if (closed_) return;
  const int key = event->key();
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  if (key == Qt::Key_Shift) {
    engine_->onSetEnableSquare(true);
    return;
  }
  if (key == Qt::Key_Escape) {
    onForceCloseScreenshot();
    return;
  }
  if (!engine_->isIdle()) return;
  const bool ctrlAlone = mods == Qt::ControlModifier;
  const bool ctrl = mods & Qt::ControlModifier;
  const bool alt = mods & Qt::AltModifier;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (selectionDone_ && !label_->hasOpenText()) onMenuAcceptClick();
  } else if (ctrlAlone && key == Qt::Key_C) {
    if (selectionDone_) onMenuCopyClick();
  } else if (ctrlAlone && key == Qt::Key_S) {
    if (selectionDone_) onMenuSaveClick();
  } else if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
    if (!selectionDone_ || !subMenusHidden_ || sel_.left < 0) return;
    const int mx = key == Qt::Key_Left ? -kKeyStep : key == Qt::Key_Right ? kKeyStep : 0;
    const int my = key == Qt::Key_Up ? -kKeyStep : key == Qt::Key_Down ? kKeyStep : 0;
    onUpdatePixmap(QPoint(sel_.left + mx, sel_.top + my), QPoint(sel_.right + mx, sel_.bottom + my));
    onShowMenu();
  } else if (ctrlAlone && key == Qt::Key_Y) {
    editTools_->redoPix();
  } else if (ctrlAlone && key == Qt::Key_Z) {
    editTools_->undoPix();
  } else if (alt) {
    static const struct {
      int key;
      Modes mode;
    } shortcuts[] = {{Qt::Key_R, Rectangle}, {Qt::Key_O, Ellipse},     {Qt::Key_A, Arrow}, {Qt::Key_L, Line},
                     {Qt::Key_M, Pen},       {Qt::Key_H, Highlighter}, {Qt::Key_T, Text},  {Qt::Key_P, Pixelate}};
    for (const auto& s : shortcuts) {
      if (s.key == key) chooseModeFromKeyboard(s.mode);
    }
  } else if (ctrl && key == Qt::Key_Plus) {
    const int next = width_ == 4 ? 6 : width_ == 6 ? 10 : width_;
    if (next != width_) colorMenu_->setSliderValue(next);
  } else if (ctrl && key == Qt::Key_Minus) {
    const int next = width_ == 10 ? 6 : width_ == 6 ? 4 : width_;
    if (next != width_) colorMenu_->setSliderValue(next);
  }
}

void ScreenShot::keyReleaseEvent(QKeyEvent* event) {
  if (!closed_ && event->key() == Qt::Key_Shift) engine_->onSetEnableSquare(false);
  QDialog::keyReleaseEvent(event);
}

}  // namespace shot
