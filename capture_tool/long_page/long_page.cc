#include "capture_tool/long_page/long_page.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QDebug>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

#include "capture_tool/common/capture_image.h"
#include "capture_tool/common/logger.h"
#include "capture_tool/common/signal_sender.h"
#include "platform/desktop/desktop_grab.h"

static void initLongPageQrc() { Q_INIT_RESOURCE(long_page); }

namespace NS_ScrollCaptureApp {
namespace {

const QColor kBlue(0x00, 0x68, 0xff);
const QColor kBarBackground(0x22, 0x22, 0x22);
constexpr int kGap = 4;

}  // namespace

// ---- ClipboardPageLoader

QPixmap* ClipboardPageLoader::loadNextPage() {
  Logger::instance()->debug(logLine("NS_ScrollCaptureApp::ClipboardPageLoader", "loadNextPage", "START"));
  QClipboard* clipboard = QGuiApplication::clipboard();
  const QMimeData* data = clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
  if (!data || !data->hasImage()) return nullptr;
  const QVariant image = data->imageData();
  QPixmap* page = nullptr;
  if (image.canConvert<QPixmap>() && image.userType() == QMetaType::QPixmap) {
    page = new QPixmap(qvariant_cast<QPixmap>(image));
  } else {
    page = new QPixmap(QPixmap::fromImage(qvariant_cast<QImage>(image)));
  }
  Logger::instance()->debug(logLine("NS_ScrollCaptureApp::ClipboardPageLoader", "loadNextPage", "Pixmap is not null"));
  return page;
}

// ---- ButtonCapture

ButtonCapture::ButtonCapture(QWidget* parent) : ClickableWidget(parent) {
  initLongPageQrc();
  resizeScaled(buttonWidth, buttonHeight);
  icon_ = IconCache::instance()->icon(":/icons/camera.svg", QSize(32, 32), QColor("#0068FF"), QColor("#FFFFFF"),
                                      QColor("#000000"));
}

void ButtonCapture::moveToHole(const QRect& hole) {
  move(hole.left() + hole.width() / 2 - buttonWidth / 2, hole.bottom() - buttonHeight / 2);
}

void ButtonCapture::mousePressEvent(QMouseEvent* e) {
  ClickableWidget::mousePressEvent(e);
  if (e->button() == Qt::LeftButton) {
    pressed_ = 1;
    repaint();
  }
}

void ButtonCapture::mouseReleaseEvent(QMouseEvent* e) {
  ClickableWidget::mouseReleaseEvent(e);
  if (e->button() == Qt::LeftButton) {
    pressed_ = 0;
    repaint();
  }
}

void ButtonCapture::paintEvent(QPaintEvent*) {
  logDebug(this, "paintEvent", "TODO: Languague manager");
  QPainter painter(this);
  painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
  // A roundness of 96, the wider side's share scaled down by the aspect ratio.
  const QRectF r(0, 0, buttonWidth, buttonHeight);
  QPainterPath path;
  path.addRoundedRect(r, int(96 * buttonHeight / buttonWidth), 96, Qt::RelativeSize);
  QColor fill(Qt::white);
  QPixmap iconPixmap = icon_.pixmap(QSize(32, 32), QIcon::Normal);
  if (pressed_) {
    fill = kBlue;
    iconPixmap = icon_.pixmap(QSize(32, 32), QIcon::Active);
  } else if (hovered()) {
    fill = QColor(0xD8, 0xE6, 0xFF);
  }
  painter.fillPath(path, fill);
  painter.strokePath(path, QPen(QBrush(kBlue), 1.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  painter.drawPixmap(12, 7, iconPixmap);
  QFont font = painter.font();
  font.setFamily("Segoe UI");
  font.setPointSizeF(13.0);
  painter.setFont(font);
  if (pressed_) painter.setPen(Qt::white);
  const int lineHeight = QFontMetrics(this->font()).height();
  painter.drawText(iconPixmap.width() + 18, buttonHeight / 2 + lineHeight / 2, QString::fromUtf8("CHỤP ẢNH"));
}

// ---- SelectorSideBar

SelectorSideBar::SelectorSideBar(QWidget* parent)
    : QWidget(parent),
      iconPaths_{":/icons/forward-arrow.svg", ":/icons/pencil.svg", ":/icons/crop-corners.svg",
                 ":/icons/cross-mark.svg"},
      layout_(new QVBoxLayout(this)) {
  initCaptureWidgetResources();
  setBackgroundColor(this, kBarBackground);
  addDropShadow(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  static const ButtonCommand kCommands[4] = {BtnForward, BtnDraw, BtnCrop, BtnCancel};
  static const char* kColors[4] = {"#00B64D", "#FFFFFF", "#FFFFFF", "#FFFFFF"};
  for (int i = 0; i < 4; ++i) {
    buttons_[i] = new YButton(iconPaths_[i], this, buttonSize_, buttonSize_, kBarBackground, QColor("#000000"),
                              kColors[i], "#0068ff");
    layout_->addWidget(buttons_[i]);
    const ButtonCommand cmd = kCommands[i];
    connect(buttons_[i], &ClickableWidget::mouseClicked, this, [this, cmd] { emit clickedEvent(cmd); });
  }
  resize(barWidth, barHeight);
}

void SelectorSideBar::moveToHole(const QRect& hole) { move(hole.right() + kGap, hole.bottom() - barHeight); }

// ---- LongPagePreviewer

LongPagePreviewer::LongPagePreviewer(const QRect& holeRect, QWidget* parent)
    : QWidget(parent), holeRect_(holeRect), headerFontHeight_(QFontMetrics(previewFont()).height()) {}

LongPagePreviewer::~LongPagePreviewer() {
  qDeleteAll(pages_);
  delete loader_;
}

QFont LongPagePreviewer::previewFont() { return QFont("Segoe UI", 12); }

int LongPagePreviewer::scaleFor(int pageWidth) { return 1 - int(std::trunc(pageWidth / -160.0)); }

void LongPagePreviewer::setPageLoader(IPageLoader* loader) {
  if (loader == loader_) return;
  delete loader_;
  loader_ = loader;
}

bool LongPagePreviewer::loadNextPage() {
  logDebug(this, "loadNextPage", "START");
  if (!loader_) return false;
  std::unique_ptr<QPixmap> page(loader_->loadNextPage());
  if (!page) return false;
  // An unreadable clipboard image must not fix the width of the pages that follow.
  if (page->isNull() || page->width() <= 0 || page->height() <= 0) {
    logDebug(this, "loadNextPage", "Empty page refused");
    return false;
  }
  if (pageWidth_ == -1) {
    pageWidth_ = page->width();
  } else if (page->width() != pageWidth_) {
    logDebug(this, "loadNextPage", "Page of another width refused");
    return false;
  }
  totalHeight_ += page->height();
  pages_.append(page.release());
  scale_ = scaleFor(pageWidth_);
  width_ = computeWidth();
  height_ = computeHeight();
  resize(width_, height_);
  update();
  logDebug(this, "loadNextPage", "END");
  return true;
}

int LongPagePreviewer::computeWidth() {
  width_ = pageWidth_ / scale_ + 8;
  return width_;
}

int LongPagePreviewer::computeHeight() {
  int sum = 0;
  for (const QPixmap* page : pages_) sum += page->height() / scale_;
  height_ = int(std::trunc(double(headerFontHeight_ + 12) + 0.1 + 6.0 + sum + 4.0));
  return height_;
}

QPixmap* LongPagePreviewer::mergePages() const {
  if (pages_.isEmpty()) return nullptr;
  qint64 total = 0;
  for (const QPixmap* page : pages_) total += page->height();
  auto* merged = new QPixmap(pageWidth_, int(std::min<qint64>(total, INT32_MAX)));
  if (merged->isNull()) {
    Logger::instance()->write(Logger::ERROR, logLine(metaObject()->className(), "mergePages",
                                                     "The joined image is too large: " +
                                                         QString::number(pageWidth_) + "x" + QString::number(total)));
    delete merged;
    return nullptr;
  }
  merged->fill(Qt::transparent);
  QPainter painter(merged);
  int y = 0;
  for (const QPixmap* page : pages_) {
    painter.drawPixmap(0, y, *page);
    y += page->height();
  }
  return merged;
}

void LongPagePreviewer::paintEvent(QPaintEvent*) {
  logDebug(this, "paintEvent", "START");
  if (pages_.isEmpty()) return;
  logDebug(this, "paintEvent", " pageSize != 0");
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QFont font = previewFont();
  painter.setFont(font);
  painter.fillRect(0, 0, width_, height_, kBarBackground);
  QPen pen(Qt::white);
  painter.setPen(pen);
  painter.drawText(kGap, headerFontHeight_, QString::fromUtf8("Đã chụp"));
  const QString counter = QString::number(pages_.size()) + "/5";
  const int counterWidth = QFontMetrics(font).horizontalAdvance(counter);
  painter.drawText(width_ - counterWidth - kGap, headerFontHeight_, counter);
  pen.setWidthF(0.1);
  painter.setPen(pen);
  painter.drawLine(QPointF(kGap, headerFontHeight_ + 12), QPointF(width_ - kGap, headerFontHeight_ + 12));
  int y = int(std::trunc(headerFontHeight_ + 12 + 6.1));
  const int shownWidth = pageWidth_ / scale_;
  for (const QPixmap* page : pages_) {
    const int shownHeight = page->height() / scale_;
    painter.drawPixmap(kGap, y, page->scaled(shownWidth, shownHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    y += shownHeight;
  }
}

// ---- BaseSelectorWidget

BaseSelectorWidget::BaseSelectorWidget(IPageLoader* loader, const QRect& holeRect, QWidget* parent)
    : BaseSelectorWidget(loader, holeRect, parent, desktop::QtDesktopGrabber()) {}

BaseSelectorWidget::BaseSelectorWidget(IPageLoader* loader, const QRect& holeRect, QWidget* parent,
                                       const desktop::DesktopGrabber& grabber)
    : QWidget(parent), holeRect_(holeRect) {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_MouseTracking);
  setAutoFillBackground(false);
  screenRect_ = boundingRectOfScreens(grabber.screens());
  {
    std::unique_ptr<QPixmap> grab(grabDesktop(screenRect_, grabber));
    dimmedDesktop_.reset(dimPixmap(*grab));
  }
  resize(screenRect_.size());
  move(screenRect_.topLeft());
  sideBar_ = new SelectorSideBar(this);
  sideBar_->show();
  captureButton_ = new ButtonCapture(this);
  previewer_ = new LongPagePreviewer(holeRect_, this);
  previewer_->hide();
  previewer_->setPageLoader(loader);
  sideBar_->moveToHole(holeRect_);
  captureButton_->moveToHole(holeRect_);
  connect(captureButton_, &ClickableWidget::mouseClicked, this, [this] { loadNextPage(); });
  connect(sideBar_, &SelectorSideBar::clickedEvent, this, &BaseSelectorWidget::handleCommand);
  updateShape();
}

// With a compositing manager the hole is left almost clear (see paintEvent) and takes the pointer. Without
// one a translucent window is drawn opaque, and the user would see black instead of what is being captured:
// the hole is then cut out of the window's shape (its outline and the half of the capture button that reaches
// into it stay), and an invisible window over it keeps clicks and the wheel from reaching the window below.
void BaseSelectorWidget::updateShape() {
  const QRect inside = holeRect_.adjusted(1, 1, -1, -1).intersected(rect());
  if (inside.isEmpty() || desktop::isCompositing()) {
    clearMask();
    holeCatcher_.remove();
    return;
  }
  QRegion shape = QRegion(rect()).subtracted(QRegion(inside));
  QVector<QRect> controls;
  for (QWidget* control : {static_cast<QWidget*>(captureButton_), static_cast<QWidget*>(sideBar_),
                           static_cast<QWidget*>(previewer_)})
    if (control && !control->isHidden()) {
      shape += control->geometry();
      controls.push_back(control->geometry().translated(mapToGlobal(QPoint(0, 0))));
    }
  setMask(shape);
  if (isVisible()) {
    holeCatcher_.cover(inside.translated(mapToGlobal(QPoint(0, 0))), controls);
  } else {
    holeCatcher_.remove();
  }
}

void BaseSelectorWidget::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  updateShape();
}

void BaseSelectorWidget::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  updateShape();
}

void BaseSelectorWidget::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  holeCatcher_.remove();
}

void BaseSelectorWidget::closeEvent(QCloseEvent* e) {
  // Only hidden, the frame would leave the session open and no further command read.
  logDebug(this, "closeEvent", " - quit using Alt+F4");
  e->ignore();
  emit exitClicked();
}

BaseSelectorWidget::~BaseSelectorWidget() = default;

void BaseSelectorWidget::handleCommand(ButtonCommand cmd) {
  if (cmd == BtnCancel) {
    emit exitClicked();
    return;
  }
  QPixmap* merged = previewer_->mergePages();
  if (!merged) return;
  if (cmd == BtnForward) {
    emit forwardClicked(merged);
  } else {
    emit editButtonClickedEvent(merged);
  }
}

void BaseSelectorWidget::onPageCaptured() {
  if (!previewer_->loadNextPage()) return;
  logDebug(this, "onPageCaptured", " - pixmap loaded sucessfully");
  logDebug(this, "onPageCaptured", "Previewer width: " + QString::number(previewer_->width()));
  const int left = holeRect_.left() - kGap - previewer_->width();
  const int top = holeRect_.bottom() - previewer_->height();
  qDebug() << "Load page success, previewer pos are: left = " << left << " | top = " << top << " | HoleRect : "
           << holeRect_;
  previewer_->move(left, top);
  previewer_->repaint();
  previewer_->show();
  updateShape();
}

void BaseSelectorWidget::paintEvent(QPaintEvent*) {
  if (!dimmedDesktop_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  const QPixmap& dim = *dimmedDesktop_;
  const int W = dim.width(), H = dim.height();
  const QRect& hole = holeRect_;
  const int L = hole.left(), T = hole.top(), R = hole.right(), B = hole.bottom();
  auto piece = [&](int x, int y, int w, int h) {
    const QRect r(x, y, w, h);
    painter.drawPixmap(r, dim, r);
  };
  piece(0, 0, L, T);
  piece(L, 0, hole.width(), T);
  piece(R, 0, W - R, T);
  piece(0, T, L, hole.height());
  // Almost clear, so the hole still takes the pointer where a compositing manager draws it.
  painter.fillRect(hole, QColor(0, 0, 0, 1));
  piece(R, T, W - R, hole.height());
  piece(0, B, L, H - B);
  piece(L, B, hole.width(), H - B);
  piece(R, B, W - R, H - B);
  painter.setPen(QPen(QBrush(kBlue), 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(hole);
}

// ---- SelectorWidget

SelectorWidget::SelectorWidget(const QRect& holeRect, QWidget* parent)
    : BaseSelectorWidget(new ClipboardPageLoader(), holeRect, parent) {}

SelectorWidget::SelectorWidget(const QRect& holeRect, QWidget* parent, const desktop::DesktopGrabber& grabber)
    : BaseSelectorWidget(new ClipboardPageLoader(), holeRect, parent, grabber) {}

void SelectorWidget::loadNextPage() {
  logDebug(this, "loadNextPage", "Loading next page");
  loadRealPage();
}

void SelectorWidget::loadRealPage() {
  logDebug(this, "loadRealPage", "Change function name later on");
  emit SignalSender::instance()->actionReqCaptureAPage(requestId_);
}

}  // namespace NS_ScrollCaptureApp
