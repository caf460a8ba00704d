/*
 * Shows the partner's video, the call time and three buttons in a small window that stays on top.
 * The constructor makes only the bare window and, for render type 0, the renderer. The first
 * showMiniWindow call builds the rest, so the labels and buttons are null before it, and later
 * calls only refresh the state. The window does not act on a wish to return to the call: it emits
 * maximizeEvent and leaves the reaction to whoever is connected.
 */
#include "orlix_call_process/source/ui/1_1/ycallminimainwindow.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QScreen>

#include "orlix_call_process/source/ui/control/renderwidget.h"
#include "orlix_call_process/source/ui/control/ybutton.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"

namespace rora_call {
namespace {

// Ends with a semicolon so that qualityStyle can append the colour.
const char* const kQualityStyle = "background-color: rgba(0, 0, 0, 0);font-weight: 600;font-size: 14px;font-family: Segoe UI;";

}  // namespace

YCallMiniMainWindow::YCallMiniMainWindow(RenderWidgetCallback* renderCallback,
                                         std::shared_ptr<RenderWidgetWrapper> callerRenderer, int renderType,
                                         std::shared_ptr<YCallUserInfo> partner, QWidget* parent)
    : QMainWindow(parent), partner_(std::move(partner)) {
  // Other render types get no renderer, so each later use checks for null. The source passed on is
  // null when there is no caller view or its widget is not a RenderWidget.
  if (renderType == 0) {
    auto* source = callerRenderer ? qobject_cast<RenderWidget*>(callerRenderer->widget()) : nullptr;
    renderer_ = std::make_shared<RenderWidgetWrapper>(new RenderWidget(this, 2, renderCallback, source));
    renderer_->setRenderMode(2);
  }
  if (objectName().isEmpty()) setObjectName("YCallMainWindowClass");
  resize(107, 63);
  setIconSize(QSize(272, 272));
  central_ = new QLabel(this);
  central_->setObjectName("centralwidget");
  setCentralWidget(central_);
  setWindowTitle("MainWindow");
}

YCallMiniMainWindow::~YCallMiniMainWindow() { YCALL_LOG(kLogFlow, "destruct"); }

// A screen 1920 wide gives x 1580. The window is 300 wide, so 40 pixels stay free at the right
// edge.
QRect YCallMiniMainWindow::geometryFor(int screenWidth) { return QRect(screenWidth - 340, 64, 300, 200); }

// A quality outside 0 to 2 gives an empty string, which updateCallQuality takes as "keep the
// present style".
QString YCallMiniMainWindow::qualityStyle(int quality) {
  switch (quality) {
    case 0:
      return QString(kQualityStyle) + "color:rgb(245,166,35)";
    case 1:
      return QString(kQualityStyle) + "color:rgb(255,255,255)";
    case 2:
      return QString(kQualityStyle) + "color:rgb(66,213,140)";
    default:
      return QString();
  }
}

// The order matters. Changing window flags hides a window, so show comes after them. The geometry
// is set before buildUi, which takes the renderer's size from the window, and the quality is
// applied after it, once the label exists.
void YCallMiniMainWindow::showMiniWindow(int quality, QPixmap* avatar, bool partnerVideoShown) {
  Qt::WindowFlags flags = windowFlags();
  flags |= Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint;
  flags &= ~Qt::WindowCloseButtonHint;
  setWindowFlags(flags);
  QScreen* screen = QGuiApplication::primaryScreen();
  setGeometry(geometryFor(screen ? screen->geometry().width() : 800));
  central_->setStyleSheet(
      "#centralwidget{background: qlineargradient(x1 : 0 y1 : 0, x2 : 1 y2 : 1, stop : 0 rgb(11,14,15), stop : "
      "0.5 rgb(38,49,52), stop : 1 rgb(11,14,15));}");
  show();
  if (!built_) buildUi();
  updateCallQuality(quality);
  if (renderer_) {
    // The picture is read only during this call. A null pointer leaves the renderer's present
    // picture alone.
    if (avatar) renderer_->setAvatar(*avatar);
    renderer_->setShowDefaultImage(!partnerVideoShown);
  }
  built_ = true;
}

void YCallMiniMainWindow::buildUi() {
  QString name;
  // The alias wins over the user's own name. Without a partner the title ends after the dash.
  if (partner_) name = QString::fromStdString(partner_->aliasName.empty() ? partner_->getName() : partner_->aliasName);
  setWindowTitle(QString::fromStdWString(LocalizedTextTable::text(29)) + " - " + name);

  durationPanel_ = new QWidget(this);
  // Clicks pass through to what lies beneath, so the panel does not swallow a double click meant
  // for the window.
  durationPanel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  durationPanel_->setStyleSheet("background: rgba(0,0,0,255);color: rgb(255,255,255); border-radius:0px;");
  auto* durationLayout = new QGridLayout(durationPanel_);
  durationLayout->setContentsMargins(10, 10, 10, 10);
  durationLabel_ = new QLabel("00:00", durationPanel_);
  durationLayout->addWidget(durationLabel_, 0, 0, Qt::AlignCenter);

  endButton_ = new YButton(this);
  endButton_->initRoundIcon(":/icon2/resources/offical-v2/endcall.png", ":/icon2/resources/offical-v2/endcall_disabled.png",
                            ":/icon2/resources/offical-v2/endcall_selected.png",
                            ":/icon2/resources/offical-v2/endcall_disabled.png", QSize(40, 40), 2.0);
  endButton_->setToolTipTextId(93, false);

  shareButton_ = new YButton(this);
  shareButton_->initCheckableRoundIcon(":/icon/resources/offical/sharescreenon.png", QColor(0, 0, 0, 50), QSize(72, 72),
                                       QSize(40, 40), QSize(40, 40), ":/icon/resources/offical/sharescreenoff.png",
                                       QColor(0, 0, 0, 50), QSize(72, 72), QSize(40, 40), QSize(40, 40));
  shareButton_->setChecked(false);
  shareButton_->setToolTipTextId(99, false);

  expandButton_ = new YButton(this);
  expandButton_->initIcon(QIcon(":/icon/resources/offical/icn-call-expandwindow@3x.png").pixmap(40, 40), QSize(16, 16),
                          QPixmap(), 1);

  bottomBar_ = new QWidget(this);
  bottomBar_->setObjectName("groupButtonWidget");
  bottomBar_->setStyleSheet(
      "#groupButtonWidget{background: qlineargradient(x1 : 0 y1 : 1, x2 : 0 y2 : 0, stop : 0 rgba(0,0,0,200), stop : "
      "1 rgba(0,0,0,0));}");
  // If the bar is hidden, the layout still keeps its space.
  QSizePolicy keep = bottomBar_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  bottomBar_->setSizePolicy(keep);
  auto* barLayout = new QGridLayout(bottomBar_);
  auto* pair = new QWidget(bottomBar_);
  pair->setFixedWidth(220);
  auto* pairLayout = new QHBoxLayout(pair);
  pairLayout->addWidget(shareButton_);
  pairLayout->addWidget(endButton_);
  // Both items span the same cells, so the expand button at the right does not push the pair out
  // of the centre.
  barLayout->addWidget(pair, 0, 0, 2, 2, Qt::AlignBottom | Qt::AlignHCenter);
  barLayout->addWidget(expandButton_, 0, 0, 2, 2, Qt::AlignBottom | Qt::AlignRight);

  mainLayout_ = new QGridLayout(central_);
  mainLayout_->setSpacing(0);
  mainLayout_->setContentsMargins(0, 0, 0, 0);
  // The renderer is added first so that the time panel and the button bar lie above the video.
  if (renderer_) mainLayout_->addWidget(renderer_->widget(), 0, 0, 4, 2, Qt::AlignCenter);
  mainLayout_->addWidget(durationPanel_, 0, 0, 4, 2, Qt::AlignTop | Qt::AlignLeft);
  mainLayout_->addWidget(bottomBar_, 0, 0, 4, 2, Qt::AlignBottom);
  // Fixed to the size at build time, 300 by 200 from geometryFor; nothing here adjusts it later.
  if (renderer_) renderer_->setFixedSize(width(), height());
}

void YCallMiniMainWindow::updateCallQuality(int quality) {
  const QString style = qualityStyle(quality);
  if (durationLabel_ && !style.isEmpty()) durationLabel_->setStyleSheet(style);
}

// A text set before the first show is not kept: the label does not exist yet and later starts at
// "00:00".
void YCallMiniMainWindow::setDurationText(const QString& text) {
  if (durationLabel_) durationLabel_->setText(text);
}

// The handle is ignored, as there is only one picture to draw.
void YCallMiniMainWindow::renderFrame(int, const webrtc::VideoFrame& frame) {
  if (renderer_) renderer_->renderFrame(frame);
}

// The default picture stands in whenever the partner's video is off, hence the negation.
void YCallMiniMainWindow::setPartnerVideoShown(bool shown) {
  if (renderer_) renderer_->setShowDefaultImage(!shown);
}

void YCallMiniMainWindow::closeEvent(QCloseEvent* event) {
  YCALL_LOG(kLogMain, "closeEvent");
  QMainWindow::closeEvent(event);
}

void YCallMiniMainWindow::changeEvent(QEvent* event) {
  // The test is for exactly the maximized state; a combination, such as maximized and minimized,
  // does not match.
  if (event->type() == QEvent::WindowStateChange && windowState() == Qt::WindowMaximized) emit maximizeEvent();
  QMainWindow::changeEvent(event);
}

// Double clicking has the same effect as maximizing.
void YCallMiniMainWindow::mouseDoubleClickEvent(QMouseEvent*) { emit maximizeEvent(); }

}  // namespace rora_call
