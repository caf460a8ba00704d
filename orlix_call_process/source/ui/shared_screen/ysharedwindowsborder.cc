/*
 * Draws a ring around what the local user shares, and a small bar with a status text and a stop
 * button. updateBorder() reads the selected source and its rectangle from YSharedWindowsManager,
 * builds bar and frame on first use and places the frame anew on later calls. Once it has run, the
 * manager's geometry signal repeats it until closeAllLocked() tears things down. Two timers run
 * beside it: one slides the bar up after a pause, the other keeps a shared window's ring raised
 * while that window is uncovered.
 */
#include "orlix_call_process/source/ui/shared_screen/ysharedwindowsborder.h"

#include <QEasingCurve>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QX11Info>

#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "platform/desktop/foreground.h"
#include "platform/desktop/window_state.h"

// Q_INIT_RESOURCE has to be used outside any namespace.
static void initSharedScreenResources() { Q_INIT_RESOURCE(sharedscreen); }

namespace rora_call {

namespace {

constexpr const char* kBorderLogSource = "orlix_call_process/source/ui/shared_screen/ysharedwindowsborder";
constexpr int kTextStatus = 201;
constexpr int kTextStop = 202;
constexpr int kAnimationMs = 200;

QString text(int id) { return QString::fromStdWString(LocalizedTextTable::text(id)); }

// A 106 x 56 frame loses its inner 100 x 50 at (3, 3), which leaves a 3-pixel ring. With a width
// or height of 6 or less the inner region is empty, so the whole rectangle stays.
QRegion ring(int width, int height) {
  return QRegion(0, 0, width, height)
      .subtracted(QRegion(YSharedWindowsBorder::kLineWidth, YSharedWindowsBorder::kLineWidth,
                          width - 2 * YSharedWindowsBorder::kLineWidth, height - 2 * YSharedWindowsBorder::kLineWidth));
}

// Yields an invalid rectangle for an empty or unknown name, which placementFor() takes as the sign
// to fall back to the scaled shared rectangle.
QRect screenNamed(const std::string& name) {
  const QString wanted = QString::fromStdString(name);
  for (QScreen* screen : QGuiApplication::screens()) {
    if (!wanted.isEmpty() && screen->name() == wanted) return screen->geometry();
  }
  return QRect();
}

}  // namespace

YSharedWindowsBorder::Placement YSharedWindowsBorder::placementFor(const QRect& shared, bool isScreen,
                                                                   const QRect& screenGeometry, qreal ratio) {
  if (ratio <= 0) ratio = 1;
  // Physical pixels become Qt's logical ones, each value cut towards zero: at ratio 1.5, (150, 90,
  // 1200, 600) gives (100, 60, 800, 400).
  const QRect logical(static_cast<int>(shared.x() / ratio), static_cast<int>(shared.y() / ratio),
                      static_cast<int>(shared.width() / ratio), static_cast<int>(shared.height() / ratio));
  Placement placement;
  if (isScreen) {
    placement.geometry = screenGeometry.isValid() ? screenGeometry : logical;
    placement.mask = ring(placement.geometry.width(), placement.geometry.height());
  } else {
    // The ring lies outside the window and covers none of its content: (100, 60, 800, 400) becomes
    // (97, 57, 806, 406), and the mask leaves the inner 800 x 400 open.
    placement.geometry = logical.adjusted(-kLineWidth, -kLineWidth, kLineWidth, kLineWidth);
    placement.mask = ring(placement.geometry.width(), placement.geometry.height());
  }
  return placement;
}

YSharedWindowsBorder::YSharedWindowsBorder(QWidget* parent) : QWidget(parent) {
  initSharedScreenResources();
  YSharedWindowsManager* manager = YSharedWindowsManager::instance();
  _languageConnection =
      connect(manager, &YSharedWindowsManager::updateLanguageSignal, this, &YSharedWindowsBorder::retranslate);
  // The automatic connection queues the call when the signal comes from another thread, so
  // updateBorder() runs on this object's thread. Before the first direct updateBorder(), and after
  // closing, _active is false and the signal does nothing.
  _geometryConnection = connect(manager, &YSharedWindowsManager::signalUpdateBorderGeometry, this, [this] {
    if (_active) updateBorder();
  });
}

YSharedWindowsBorder::~YSharedWindowsBorder() {
  // Cut before the teardown, so that no signal can start a rebuild during it.
  disconnect(_languageConnection);
  disconnect(_geometryConnection);
  QMutexLocker lock(&_mutex);
  closeAllLocked();
}

// A 1920-wide screen at x 0 gives x = 960 - 175 = 785, with the bar touching the top edge.
QRect YSharedWindowsBorder::barShownGeometry() const {
  return QRect(_screenGeometry.x() + _screenGeometry.width() / 2 - kBarWidth / 2, _screenGeometry.y(), kBarWidth,
               kBarHeight);
}

void YSharedWindowsBorder::updateBorder() {
  QMutexLocker lock(&_mutex);
  createControlBar();
  YSharedWindowsManager* manager = YSharedWindowsManager::instance();
  const YSharedWindowsManager::WindowInfoPtr source = manager->findSource(manager->selectedSourceId());
  const YSharedWindowsManager::SharedRect shared = manager->sharedRect();
  const QRect rect(shared.left, shared.top, shared.right - shared.left, shared.bottom - shared.top);
  // Without a known source and a rectangle of at least 1 x 1, a first call builds only the bar,
  // and a frame from an earlier call is left as it was.
  if (rect.width() >= 1 && rect.height() >= 1 && source) {
    const bool isScreen = source->isScreen != 0;
    if (!_borderFrame) {
      _borderFrame = new QFrame(nullptr);
      _borderFrame->setFrameStyle(QFrame::Box | QFrame::Plain);
      _borderFrame->setStyleSheet("border: 3px solid #db342e;");
      _trackTimer = new QTimer(this);
      // The lambda holds the source by shared pointer, so it survives a refresh of the manager's
      // lists. Source, window flags and timer are fixed when the frame is built and stay until
      // closeAllLocked() drops it.
      connect(_trackTimer, &QTimer::timeout, this, [this, source] { track(source); });
      Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                              Qt::WindowDoesNotAcceptFocus;
      // A screen's ring stays on top by flag. A window's ring must not, or it would lie over
      // whatever covers that window; track() raises or hides it once a second instead.
      if (isScreen) {
        flags |= Qt::WindowStaysOnTopHint;
      } else {
        _trackTimer->start(kTrackIntervalMs);
      }
      _borderFrame->setWindowFlags(flags);
      _borderFrame->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    const qreal ratio = devicePixelRatioF();
    const Placement placement =
        placementFor(rect, isScreen, isScreen ? screenNamed(source->title) : QRect(), ratio);
    _borderFrame->setGeometry(placement.geometry);
    _borderFrame->setMask(placement.mask);
    _borderFrame->show();
    if (!isScreen) {
      callLog(kLogFlow, kBorderLogSource, __LINE__, "_borderShareSceen: %d %d %d %d %lf %lf", placement.geometry.x(),
              placement.geometry.y(), placement.geometry.width(), placement.geometry.height(), 1.0,
              static_cast<double>(ratio));
    }
  }
  // Set even when no frame could be placed yet, so that the next geometry signal gets through and
  // can draw it.
  _active = true;
}

void YSharedWindowsBorder::track(const YSharedWindowsManager::WindowInfoPtr& source) {
  if (!_borderFrame || !source) return;
  // Stays true when the platform is not X11, so there the ring is raised on each tick without a
  // check.
  bool uncovered = true;
  if (QX11Info::isPlatformX11()) {
    // The frame and the bar are handed over as own windows, since they can themselves lie over the
    // shared one; 0 fills the slot while there is no bar.
    const QVector<unsigned long> own = {static_cast<unsigned long>(_borderFrame->winId()),
                                        _controlBar ? static_cast<unsigned long>(_controlBar->winId()) : 0UL};
    uncovered = desktop::isWindowUncovered(QX11Info::display(), static_cast<unsigned long>(source->id), own);
  }
  if (uncovered) {
    // Raised without activation: the frame must never take the focus from the shared window.
    desktop::bringWindowToTop(_borderFrame);
  } else {
    _borderFrame->hide();
  }
}

void YSharedWindowsBorder::createControlBar() {
  // Lets updateBorder() call this on each update: the bar is built once, with the screen geometry
  // of that moment, and lasts until it is closed.
  if (_controlBar) return;
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (!screens.isEmpty()) _screenGeometry = screens.first()->geometry();

  _controlBar = new QFrame(nullptr);
  _controlBar->setStyleSheet("border: none;");
  _controlBar->setFrameStyle(QFrame::Panel | QFrame::Plain);
  _controlBar->setAttribute(Qt::WA_TranslucentBackground);
  _controlBar->setAttribute(Qt::WA_ShowWithoutActivating);
  _controlBar->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                              Qt::WindowDoesNotAcceptFocus);
  auto* layout = new QHBoxLayout(_controlBar);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->setAlignment(Qt::AlignCenter);

  _statusLabel = new QLabel(text(kTextStatus), _controlBar);
  _statusLabel->setTextFormat(Qt::PlainText);
  _statusLabel->setStyleSheet("background: black; color: white; border-bottom-left-radius: 5px;");
  _statusLabel->setContentsMargins(5, 5, 5, 5);
  _statusLabel->setFixedHeight(kBarHeight);
  _statusLabel->setAlignment(Qt::AlignCenter);
  QFont font = _statusLabel->font();
  font.setPixelSize(12);
  _statusLabel->setFont(font);

  _stopButton = new QPushButton(text(kTextStop), _controlBar);
  _stopButton->setStyleSheet(
      "QPushButton{background: red; color: white; border: none; padding: 5px; border-bottom-right-radius: "
      "5px;}QPushButton:hover{background: #8b0000; color: white; border: none; padding: 5px; "
      "border-bottom-right-radius: 5px;}");
  _stopButton->setFixedHeight(kBarHeight);
  _stopButton->setFont(font);
  _stopButton->setCursor(Qt::PointingHandCursor);
  _stopButton->setIcon(QIcon(":/icon2/resources/svg/stop.svg"));
  connect(_stopButton, &QPushButton::clicked, this, [] { YSharedWindowsManager::instance()->stopShare(); });

  layout->addWidget(_statusLabel);
  layout->addWidget(_stopButton);
  _controlBar->setFixedSize(kBarWidth, kBarHeight);
  _controlBar->move(barShownGeometry().topLeft());
  _controlBar->show();
  _controlBar->setAttribute(Qt::WA_MouseTracking);
  _controlBar->installEventFilter(this);

  _hideTimer = new QTimer(this);
  _hideTimer->setSingleShot(true);
  connect(_hideTimer, &QTimer::timeout, this, &YSharedWindowsBorder::hideControlBar);
  // Starts the countdown at once, so the bar slides up after 3 seconds even if the mouse never
  // came near.
  _hideTimer->start(kHideDelayMs);
}

void YSharedWindowsBorder::animateBar(const QRect& from, const QRect& to, int curve) {
  // Parented to the bar, so a bar deleted in mid-slide takes the animation along; otherwise it
  // deletes itself when it stops.
  auto* animation = new QPropertyAnimation(_controlBar, "geometry", _controlBar);
  animation->setDuration(kAnimationMs);
  animation->setEasingCurve(static_cast<QEasingCurve::Type>(curve));
  animation->setStartValue(from);
  animation->setEndValue(to);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void YSharedWindowsBorder::hideControlBar() {
  if (!_controlBar) return;
  const QRect shown = barShownGeometry();
  // Moving up by 30 - 5 = 25 pixels leaves a 5-pixel strip on screen, which the mouse can touch to
  // bring the bar back.
  animateBar(shown, shown.translated(0, -(kBarHeight - 5)), QEasingCurve::OutExpo);
  if (_hideTimer) {
    _barHidden = true;
    _hideTimer->stop();
  }
}

bool YSharedWindowsBorder::eventFilter(QObject* object, QEvent* event) {
  if (!_controlBar || object != _controlBar) return false;
  if (event->type() == QEvent::Enter) {
    // No countdown runs while the mouse is inside: hideControlBar() stopped it if the bar was up,
    // the other branch stops it now, and Leave starts it again.
    if (_barHidden) {
      const QRect shown = barShownGeometry();
      animateBar(shown.translated(0, -(kBarHeight - 5)), shown, QEasingCurve::OutQuart);
      _barHidden = false;
    } else if (_hideTimer) {
      _hideTimer->stop();
    }
    return true;
  }
  if (event->type() == QEvent::Leave) {
    if (_hideTimer) _hideTimer->start(kHideDelayMs);
    return true;
  }
  return false;
}

void YSharedWindowsBorder::closeAll() {
  QMutexLocker lock(&_mutex);
  closeAllLocked();
}

// The caller holds _mutex. Deletion is deferred, so closing from inside a signal of one of these
// widgets or timers does not destroy the sender while it still runs. The pointers are cleared at
// once, so the next updateBorder() builds everything anew.
void YSharedWindowsBorder::closeAllLocked() {
  if (_controlBar) _controlBar->removeEventFilter(this);
  for (QWidget* widget : std::initializer_list<QWidget*>{_borderFrame, _stopButton, _statusLabel, _controlBar}) {
    if (!widget) continue;
    widget->close();
    widget->deleteLater();
  }
  for (QTimer* timer : {_hideTimer, _trackTimer}) {
    if (!timer) continue;
    timer->stop();
    timer->deleteLater();
  }
  _borderFrame = nullptr;
  _stopButton = nullptr;
  _statusLabel = nullptr;
  _controlBar = nullptr;
  _hideTimer = nullptr;
  _trackTimer = nullptr;
  _barHidden = false;
  _active = false;
}

void YSharedWindowsBorder::retranslate() {
  if (_stopButton) _stopButton->setText(text(kTextStop));
  if (_statusLabel) _statusLabel->setText(text(kTextStatus));
}

}  // namespace rora_call
