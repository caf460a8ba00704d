/*
 * Shows the window of an incoming call and reports to the callback whether the user accepts,
 * rejects or closes it. showCall builds the controls for the call type and sets shown_, without
 * which the accept and reject handlers and the state updates do nothing. An answer sends its
 * codes, disables buttons and goes to the callback, but leaves the window open. hideCall, called
 * directly or by the timer of keepShowStatus, then hides the window and releases its controls,
 * after which showCall can build them again for the next call.
 */
#include "orlix_call_process/source/ui/ycalleewindow.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>

#include "orlix_call_process/source/ui/control/avatarloader.h"
#include "orlix_call_process/source/ui/control/ybutton.h"
#include "orlix_call_process/source/ui/control/yavatar.h"
#include "orlix_call_process/source/ui/control/ymissingdevicepopup.h"
#include "orlix_call_process/source/ui/control/ytoast.h"
#include "orlix_call_process/source/ui/windows/callsoundplayer.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "orlix_call_process/source/ui/windows/ywindowhelpers.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "orlix_call_process/source/ycall/yuieventcallback.h"

namespace rora_call {
namespace {

constexpr int kWidth = 344;
const char* const kIconFolder = ":/icon2/resources/offical-v2/";

QString textOf(int id) { return QString::fromStdWString(LocalizedTextTable::text(id)); }

struct Codes {
  int actionLog;
  int action;
};

bool isOneToOne(int type) { return type == 1 || type == 3; }
// The two groups overlap: type 3 is one-to-one and has a video accept button, type 1 is only
// one-to-one, and type 6 only has the button.
bool hasVideoAccept(int type) { return type == 3 || type == 6; }

}  // namespace

YCalleeWindow::YCalleeWindow(YUiEventCallback* callback, QWidget* parent, CallSoundPlayer* sounds)
    : QMainWindow(parent), callback_(callback), sounds_(sounds) {
  YCALL_LOG(kLogFlow, "construct YCalleeWindow");
}

YCalleeWindow::~YCalleeWindow() {
  YCALL_LOG(kLogFlow, "destruct YCalleeWindow");
  stopAvatarLoad();
  if (keepShowTimer_) keepShowTimer_->stop();
  missingDevicePopup_.reset();
}

// A player given to the constructor is preferred; otherwise the process-wide one is used.
CallSoundPlayer* YCalleeWindow::sounds() const { return sounds_ ? sounds_ : CallSoundPlayer::instance(); }

::YAvatar* YCalleeWindow::avatar() const { return avatar_.data(); }

QGridLayout* YCalleeWindow::contentLayout() const {
  return contentWidget_ ? qobject_cast<QGridLayout*>(contentWidget_->layout()) : nullptr;
}

bool YCalleeWindow::keepShowTimerActive() const { return keepShowTimer_ && keepShowTimer_->isActive(); }

// Puts the window at the bottom right with a margin of 10, using the available height so that a
// panel at the bottom stays uncovered. For type 1 on a 1920 by 1080 screen with 1040 available, x
// is 1920 - 344 - 10 = 1566 and y is 1040 - 232 - 10 = 798. On a low screen the height shrinks: at
// 300 pixels, type 3 gets 240 instead of 291.
QRect YCalleeWindow::geometryFor(int callType, QSize screen, QRect available) {
  int h = callType == 1 ? 232 : 291;
  if (screen.height() < h + 60) h = screen.height() - 60;
  const int x = screen.width() - kWidth - 10;
  const int y = available.height() - h - 10;
  return QRect(x, y, kWidth, h);
}

void YCalleeWindow::showCall(int callType) {
  YCALL_LOG(kLogMain, "YCalleeWindow::showCall");
  // Building again would overwrite the pointers to the controls in use, so a shown call has to be
  // hidden first.
  if (shown_) {
    YCALL_LOG(kLogError, "reinit showcall");
    return;
  }
  callType_ = callType;
  backgroundLabel_ = new QLabel(this);
  central_ = new QStackedWidget(this);
  central_->addWidget(backgroundLabel_);
  central_->setCurrentWidget(backgroundLabel_);
  setCentralWidget(central_);
  // Mouse events on the background go through eventFilter, which is how this frameless window can
  // be dragged.
  backgroundLabel_->installEventFilter(this);
  _initGenericUi();
  showNormal();
  activateWindow();
  bringWindowToFront(this);
  // Set once the controls exist, since the handlers it guards use them, and before the loader
  // starts, since _updatePartnerAvatar drops a picture while it is false.
  shown_ = true;
  if (isOneToOne(callType_) && partnerUser_) {
    // Without a parent: a loader still running when the window goes ends on its own and frees itself.
    auto* loader = new AvatarLoader(nullptr, partnerUser_->getAvatar());
    avatarLoader_ = loader;
    // Connected by name: if the slot is renamed or its argument changes, this still compiles but
    // the connection fails at run time.
    connect(loader, SIGNAL(returnPixmapAvatar(QPixmap)), this, SLOT(_updatePartnerAvatar(QPixmap)));
    connect(loader, &QThread::finished, loader, &QObject::deleteLater);
    loader->start(QThread::InheritPriority);
  }
}

// Derives the pictures from one base name: "endcall" gives endcall.png, endcall_disabled.png and
// endcall_selected.png in the icon folder, with the disabled one passed for two of the four
// states.
YButton* YCalleeWindow::makeRoundButton(const QString& base, int tooltipId) {
  auto* button = new YButton(this);
  const QString path = kIconFolder + base;
  button->initRoundIcon(path + ".png", path + "_disabled.png", path + "_selected.png", path + "_disabled.png",
                        QSize(48, 48), 2.0);
  button->setToolTipTextId(tooltipId, true);
  return button;
}

void YCalleeWindow::_initGenericUi() {
  YCALL_LOG(kLogFlow, "_initGenericUi");
  // Stays -1 until a state update stores an id. The id is kept besides the text because a language
  // change has to look the text up again.
  statusTextId_ = -1;
  QScreen* screen = QGuiApplication::primaryScreen();
  // Without a primary screen the layout is computed for 800 by 600.
  const QRect geometry =
      geometryFor(callType_, screen ? screen->size() : QSize(800, 600), screen ? screen->availableGeometry() : QRect(0, 0, 800, 600));
  windowHeight_ = geometry.height();
  setWindowFlags(Qt::FramelessWindowHint);
  setMinimumSize(kWidth, windowHeight_);
  resize(kWidth, windowHeight_);

  // Kept as a member because keepShowStatus later paints its dimming over the same pixmap.
  background_ = QPixmap(kWidth, windowHeight_);
  background_.fill(Qt::transparent);
  {
    // The block ends the painter before the pixmap is handed to the label.
    QPainter painter(&background_);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(background_.rect(), QColor("#3989FF"));
  }
  backgroundLabel_->setPixmap(background_);
  backgroundLabel_->setScaledContents(true);
  move(geometry.topLeft());

  mainLayout_ = new QGridLayout(backgroundLabel_);
  mainLayout_->setHorizontalSpacing(0);
  mainLayout_->setContentsMargins(5, 5, 5, 5);

  infoPanel_ = new QWidget(this);
  infoPanel_->setStyleSheet("background-color: rgba(0, 0, 0, 0);color: rgb(255,255,255)");
  infoPanel_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::MinimumExpanding);
  infoPanel_->setMinimumWidth(304);
  // Presses on the name, status or picture pass through to the background, so a drag can start
  // there too.
  infoPanel_->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* infoLayout = new QGridLayout(infoPanel_);
  infoLayout->setHorizontalSpacing(0);
  infoLayout->setContentsMargins(0, 19, 0, 0);
  infoLayout->setSpacing(4);

  contentWidget_ = new QWidget(infoPanel_);
  auto* contentGrid = new QGridLayout(contentWidget_);
  contentGrid->setContentsMargins(0, 0, 0, 0);

  // The labels are made only when their pointers are null; releaseUi clears these, so the next
  // call gets new ones.
  if (!infoLabel_) {
    infoLabel_ = new QLabel(this);
    // The partner's name is shown literally; Qt's automatic format could take a name that looks
    // like markup for rich text.
    infoLabel_->setTextFormat(Qt::PlainText);
    infoLabel_->setStyleSheet("font-size: 18px;font-weight: 600;font-family: Segoe UI;color:rgb(255,255,255);");
    infoLabel_->setMinimumWidth(200);
    infoLabel_->setMaximumWidth(kWidth);
    infoLabel_->setAlignment(Qt::AlignCenter);
  }
  if (!statusLabel_) {
    statusLabel_ = new QLabel(this);
    statusLabel_->setTextFormat(Qt::PlainText);
    statusLabel_->setStyleSheet(
        "background-color: rgba(0, 0, 0, 0);color: rgb(255,255,255);font-size: 14px;font-family: Segoe UI;");
    statusLabel_->setMinimumWidth(200);
    statusLabel_->setMaximumWidth(kWidth);
    statusLabel_->setAlignment(Qt::AlignCenter);
    // The label is the connection's context, so the connection ends with the label while the
    // window lives on. Between releaseUi and the label's deferred deletion statusLabel_ is already
    // null, hence the test inside.
    connect(this, &YCalleeWindow::updateLanguageSignal, statusLabel_, [this] {
      if (statusLabel_) statusLabel_->setText(textOf(statusTextId_));
    });
  }
  if (!avatar_) avatar_ = new YAvatar(this);
  // Only one-to-one calls show a picture and fill in the partner's name here; for the other types
  // the avatar exists but stays hidden and outside the layout.
  if (isOneToOne(callType_)) {
    avatar_->setMinimumSize(60, 60);
    avatar_->setMaximumSize(60, 60);
    contentGrid->addWidget(avatar_, 0, 0, Qt::AlignCenter);
    avatar_->show();
    refreshInfoLabel();
  } else {
    avatar_->hide();
  }
  infoLayout->addWidget(contentWidget_, 0, 0, 1, 3, Qt::AlignCenter);
  infoLayout->addWidget(infoLabel_, 1, 0, 1, 3, Qt::AlignCenter);
  infoLayout->addWidget(statusLabel_, 2, 0, 1, 3, Qt::AlignCenter);
  if (!banner_) banner_ = new YBanner(callback_, this, 1);

  closeButton_ = new QPushButtonEx(this);
  closeButton_->setMinimumSize(22, 22);
  closeButton_->setMaximumSize(22, 22);
  closeButton_->setCursor(Qt::PointingHandCursor);
  closeButton_->setFlat(true);
  closeButton_->setStyleSheet(
      "QPushButton{background-color: transparent ;border: solid 0.5px #ffffff;}\n"
      "QPushButton:hover{background-color: rgba(0,0,0,100);border: solid 0.5px rgba(0,0,0,100);}");
  closeButton_->setIcon(QIcon(":/icon/resources/offical/close_white.png"));
  closeButton_->setIconSize(QSize(22, 22));
  closeButton_->setToolTipTextId(14);
  closeButton_->setFocusPolicy(Qt::ClickFocus);
  connect(
      closeButton_, &QPushButton::clicked, this,
      [this] {
        // The codes go out before close(), whose closeEvent then reports the call as ignored, or
        // releases the window if an end status is showing. Closing therefore never counts as a
        // rejection through UiAnswerCallEvent.
        if (isOneToOne(callType_)) {
          sendCodes(1150304, 9);
        } else {
          sendCodes(1150315, 4);
        }
        close();
      },
      Qt::DirectConnection);

  buttonBar_ = new QWidget(this);
  buttonBar_->setContentsMargins(0, 0, 0, 7);
  buttonBar_->setStyleSheet("background-color: rgba(0, 0, 0, 0);");
  // A press between the buttons stays here: only the background starts a drag.
  buttonBar_->setAttribute(Qt::WA_NoMousePropagation);
  // The layout keeps the bar's room while it is hidden, so the other parts do not shift.
  QSizePolicy keep = buttonBar_->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  buttonBar_->setSizePolicy(keep);
  auto* barLayout = new QGridLayout(buttonBar_);
  barLayout->setHorizontalSpacing(30);
  barLayout->setVerticalSpacing(20);

  endButton_ = makeRoundButton("endcall", 12);
  connect(endButton_, &QAbstractButton::clicked, this, &YCalleeWindow::btnRejectClick);
  acceptAudioButton_ = makeRoundButton("accept_audiocall", 17);
  // The animation is started on the main accept button: this one for type 1, the video button for
  // types 3 and 6, and neither for other types.
  if (callType_ == 1) acceptAudioButton_->startWaitToAnimate();
  connect(acceptAudioButton_, &QAbstractButton::clicked, this, &YCalleeWindow::btnAcceptClick);
  // Null stands for a call without video accept; the code that disables the buttons tests for it.
  acceptVideoButton_ = nullptr;
  cameraOffAcceptButton_ = nullptr;
  if (hasVideoAccept(callType_)) {
    // With video accept the audio button is hidden and left out of the layout. The wide camera-off
    // button takes its place and runs the same handler, btnAcceptClick.
    acceptAudioButton_->hide();
    acceptVideoButton_ = makeRoundButton("accept_videocall", 18);
    acceptVideoButton_->startWaitToAnimate();
    connect(acceptVideoButton_, &QAbstractButton::clicked, this, &YCalleeWindow::btnAcceptVideoClick);

    cameraOffAcceptButton_ = new QPushButton(this);
    cameraOffAcceptButton_->setCheckable(false);
    cameraOffAcceptButton_->setCursor(Qt::PointingHandCursor);
    cameraOffAcceptButton_->setFlat(true);
    cameraOffAcceptButton_->setFixedSize(300, 40);
    cameraOffAcceptButton_->setFocusPolicy(Qt::NoFocus);
    // Disabling the button also disables the label inside it, which is what makes the
    // QLabel:disabled rule grey the text.
    cameraOffAcceptButton_->setStyleSheet(
        "QPushButton{background-color: rgba(0,0,0,40) ;border: solid 0.5px #ffffff;border-radius:4px;}\n"
        "QPushButton:hover{background-color: rgba(0,0,0,100);border: solid 0.5px rgba(0,0,0,100);border-radius:4px;}\n"
        "QLabel{color: rgb(255,255,255);font-size: 16px;font-family: Segoe UI;}\n"
        "QLabel:disabled{color: rgb(150,150,150);font-size: 16px;font-family: Segoe UI;}");
    auto* inner = new QGridLayout(cameraOffAcceptButton_);
    inner->setContentsMargins(0, 0, 0, 0);
    auto* row = new QWidget(cameraOffAcceptButton_);
    row->setStyleSheet("background-color: transparent;");
    // The row lies over the button and lets mouse events through to it.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(8);
    auto* icon = new QLabel(row);
    icon->setPixmap(QIcon(":/icon/resources/svg/camoff.svg").pixmap(24, 24));
    icon->setFixedSize(24, 24);
    auto* label = new QLabel(textOf(16), row);
    label->setTextFormat(Qt::PlainText);
    label->setObjectName("cameraOffAcceptText");
    rowLayout->addWidget(icon, 0, Qt::AlignRight);
    rowLayout->addWidget(label, 1, Qt::AlignLeft);
    inner->addWidget(row, 0, 0, Qt::AlignCenter);
    // With the label as context the connection ends when the label is destroyed, so the captured
    // pointer is not used after that.
    connect(this, &YCalleeWindow::updateLanguageSignal, label, [label] { label->setText(textOf(16)); });
    connect(cameraOffAcceptButton_, &QPushButton::clicked, this, &YCalleeWindow::btnAcceptClick);

    // End and video accept sit in the two middle columns of the first row; the camera-off button
    // spans all four columns below and so is centred under the pair.
    barLayout->addWidget(endButton_, 0, 1, Qt::AlignCenter);
    barLayout->addWidget(acceptVideoButton_, 0, 2, Qt::AlignCenter);
    barLayout->addWidget(cameraOffAcceptButton_, 1, 0, 1, 4, Qt::AlignCenter);
  } else {
    barLayout->addWidget(endButton_, 0, 0, Qt::AlignCenter);
    barLayout->addWidget(acceptAudioButton_, 0, 1, Qt::AlignCenter);
  }

  // The four parts overlap in the same grid cells and are kept apart by alignment alone. Which one
  // lies on top depends on the stacking order, which updateCalleeIncomingCallState changes with
  // raise() for types other than 6.
  mainLayout_->addWidget(infoPanel_, 0, 0, 3, 2, Qt::AlignHCenter | Qt::AlignTop | Qt::AlignVCenter);
  mainLayout_->addWidget(closeButton_, 0, 0, 5, 2, Qt::AlignRight | Qt::AlignTop);
  mainLayout_->addWidget(buttonBar_, 0, 0, 5, 2, Qt::AlignHCenter | Qt::AlignBottom | Qt::AlignVCenter);
  mainLayout_->addWidget(banner_, 0, 0, 5, 2, Qt::AlignTop);
}

// A non-empty alias wins over the user's own name, and without a partner the label becomes empty.
// The text is cut to the label's width at this moment and is not cut anew when the width changes.
void YCalleeWindow::refreshInfoLabel() {
  if (!infoLabel_) return;
  QString name;
  if (partnerUser_) {
    name = QString::fromStdString(partnerUser_->aliasName.empty() ? partnerUser_->getName() : partnerUser_->aliasName);
  }
  infoLabel_->setText(elidedText(name, infoLabel_->font(), infoLabel_->width()));
}

void YCalleeWindow::updateCalleeIncomingCallState() {
  if (!shown_) return;
  YCALL_LOG(kLogFlow, "updateCalleeIncomingCallState");
  sounds()->playRingtone();
  if (callType_ == 1 || callType_ == 3) {
    // Type 1 shows text 3 and type 3 shows text 4; for the other types the status line stays as it
    // was.
    statusTextId_ = callType_ == 1 ? 3 : 4;
    if (statusLabel_) statusLabel_->setText(textOf(statusTextId_));
  }
  if (callType_ != 6) {
    if (infoPanel_) infoPanel_->raise();
    if (banner_) banner_->raise();
  }
}

void YCalleeWindow::updateCalleeConnectingState() {
  if (!shown_) return;
  YCALL_LOG(kLogFlow, "updateCalleeConnectingState");
  statusTextId_ = 8;
  if (statusLabel_) statusLabel_->setText(textOf(8));
}

void YCalleeWindow::updateIncallState() {
  if (!shown_) return;
  YCALL_LOG(kLogFlow, "updateIncallState");
}

void YCalleeWindow::updateLocalInfo(std::shared_ptr<YCallUserInfo> user) {
  YCALL_LOG(kLogFlow, "YCalleeWindow_updateLocalInfo");
  localUser_ = std::move(user);
}

// Only stores the user. The name is drawn by showCall or updatePartnerAliasName and the picture is
// loaded by showCall, so this has to come before showCall for both to appear.
void YCalleeWindow::updatePartnerInfo(std::shared_ptr<YCallUserInfo> user) {
  YCALL_LOG(kLogFlow, "YCalleeWindow_updatePartnerInfo");
  partnerUser_ = std::move(user);
}

void YCalleeWindow::updatePartnerAliasName(const std::string& alias) {
  YCALL_LOG(kLogFlow, "updatePartnerAliasName");
  // Written into the shared user object, so other holders of the pointer see the alias as well.
  if (partnerUser_) partnerUser_->aliasName = alias;
  refreshInfoLabel();
}

void YCalleeWindow::_updatePartnerAvatar(QPixmap pixmap) {
  if (!shown_) return;
  YCALL_LOG(kLogFlow, "_updatePartnerAvatar");
  if (!avatar_) avatar_ = new YAvatar(this);
  avatar_->setPixmap(pixmap);
}

void YCalleeWindow::sendCodes(int actionLog, int action) {
  if (!callback_) return;
  callback_->sendActionLog(actionLog);
  callback_->sendAction(action);
}

// The end button is left enabled so that the user can still hang up after accepting;
// btnRejectClick disables it itself.
void YCalleeWindow::disableAcceptControls() {
  if (acceptAudioButton_) acceptAudioButton_->setButtonEnabled(false);
  if (acceptVideoButton_) acceptVideoButton_->setButtonEnabled(false);
  if (cameraOffAcceptButton_) cameraOffAcceptButton_->setEnabled(false);
}

// Serves both the audio accept button and the camera-off button, so the call type decides what the
// click means. Types 3 and 6 reach it through the camera-off button and answer with audioOnly
// true; type 1 and the other types have no such choice and answer with false.
void YCalleeWindow::btnAcceptClick() {
  YCALL_LOG(kLogMain, "YCalleeWindow::btnAcceptClick");
  if (!shown_) return;
  if (callType_ == 6 && statusLabel_) statusLabel_->setText(textOf(8));
  bool audioOnly;
  switch (callType_) {
    case 1:
      sendCodes(1150311, 5);
      audioOnly = false;
      break;
    case 3:
      sendCodes(1150301, 6);
      audioOnly = true;
      break;
    case 6:
      sendCodes(1150312, 1);
      audioOnly = true;
      break;
    default:
      sendCodes(1150312, 1);
      audioOnly = false;
      break;
  }
  sounds()->stop();
  // Done before the callback runs, so a second click cannot answer the call again.
  disableAcceptControls();
  if (callback_) callback_->UiAnswerCallEvent(true, audioOnly);
}

void YCalleeWindow::btnAcceptVideoClick() {
  YCALL_LOG(kLogMain, "YCalleeWindow::btnAcceptVideoClick");
  if (!shown_) return;
  // The button exists only for types 3 and 6, so no other type needs codes here. Both answer with
  // audioOnly false, unlike the camera-off button.
  if (callType_ == 3) {
    sendCodes(1150302, 7);
  } else if (callType_ == 6) {
    sendCodes(1150313, 2);
  }
  sounds()->stop();
  disableAcceptControls();
  if (callback_) callback_->UiAnswerCallEvent(true, false);
}

// Also runs when the missing-device popup's "call later" button is clicked. The window stays open;
// hiding it is left to hideCall.
void YCalleeWindow::btnRejectClick() {
  YCALL_LOG(kLogMain, "YCalleeWindow::btnRejectClick");
  if (!shown_) return;
  if (isOneToOne(callType_)) {
    sendCodes(1150303, 8);
  } else {
    sendCodes(1150314, 3);
  }
  if (endButton_) endButton_->setButtonEnabled(false);
  disableAcceptControls();
  if (callback_) callback_->UiAnswerCallEvent(false, false);
}

// Shows a final status for durationMs and then hides the window. A further call while the timer
// runs only changes the text and restarts the time: with 3000 ms each and the second call after
// 1000 ms, the window goes 4000 ms after the first.
void YCalleeWindow::keepShowStatus(int statusId, int durationMs) {
  YCALL_LOG(kLogMain, "YCalleeWindow::keepShowStatus: %d", statusId);
  if (!shown_) return;
  if (!keepShowTimer_) {
    keepShowTimer_ = std::make_shared<QTimer>();
    keepShowTimer_->setSingleShot(true);
    connect(keepShowTimer_.get(), &QTimer::timeout, this, &YCalleeWindow::hideCall);
  }
  // An active timer means this has been done already. Repeating it would paint another
  // half-transparent layer over background_, darkening it each time, and start the end sound
  // again.
  if (!keepShowTimer_->isActive()) {
    {
      QPainter painter(&background_);
      painter.fillRect(background_.rect(), QColor(0, 0, 0, 150));
    }
    if (backgroundLabel_) backgroundLabel_->setPixmap(background_);
    if (acceptAudioButton_) acceptAudioButton_->setButtonEnabled(false);
    if (endButton_) endButton_->setButtonEnabled(false);
    if (acceptVideoButton_) acceptVideoButton_->setButtonEnabled(false);
    if (cameraOffAcceptButton_) cameraOffAcceptButton_->setEnabled(false);
    if (statusLabel_) statusLabel_->show();
    if (missingDevicePopup_) missingDevicePopup_->hide();
    setFocus(Qt::OtherFocusReason);
    setFocusPolicy(Qt::StrongFocus);
    showNormal();
    activateWindow();
    bringWindowToFront(this);
    sounds()->playForEndStatus(statusId);
  }
  // Status 106 is split: the status line shows text 9, while a toast shows text 106 behind the
  // partner's name, shortened to 100 pixels. statusTextId_ is set to 9 so that a language change
  // redraws the line and not the toast's text.
  if (statusId == 106) {
    const QString name = infoLabel_ && statusLabel_
                             ? elidedText(infoLabel_->text(), statusLabel_->font(), 100)
                             : QString();
    statusTextId_ = 9;
    if (statusLabel_) statusLabel_->setText(textOf(9));
    YToast::showText(name + textOf(106), backgroundLabel_, durationMs);
  } else {
    statusTextId_ = statusId;
    if (statusLabel_) statusLabel_->setText(textOf(statusId));
  }
  keepShowTimer_->start(durationMs);
}

void YCalleeWindow::hideAndRelease() {
  YCALL_LOG(kLogMain, "YCalleeWindow::hideCall");
  // Emitted first, while the controls still exist and shown_ is still true.
  emit closeWindowSignal();
  shown_ = false;
  sounds()->stop();
  hide();
  releaseUi();
}

void YCalleeWindow::hideCall() { hideAndRelease(); }

// Cuts only the loader's signals to this window; its own finished-to-deleteLater connection stays,
// so it still frees itself. Nothing waits for the thread, so the GUI does not block on a slow
// load.
void YCalleeWindow::stopAvatarLoad() {
  if (!avatarLoader_) return;
  disconnect(avatarLoader_, nullptr, this, nullptr);
  avatarLoader_->quit();
  avatarLoader_ = nullptr;
}

void YCalleeWindow::releaseUi() {
  // The window serves the next incoming call too: a picture of this caller that comes later must
  // not land on that call's avatar.
  stopAvatarLoad();
  if (keepShowTimer_) {
    keepShowTimer_->stop();
    // This may run inside the timer's own time-out: the timer goes after the current event.
    retiredKeepShowTimer_ = std::move(keepShowTimer_);
    // If the window is destroyed before this runs, the call is dropped with it and the member
    // frees the timer. The move left keepShowTimer_ null, so the next keepShowStatus makes a new
    // timer.
    QTimer::singleShot(0, this, [this] { retiredKeepShowTimer_.reset(); });
  }
  // Only the pointers are cleared here. Widgets placed in the layouts belong to the background
  // label and are deleted with central_ below.
  statusLabel_ = nullptr;
  infoLabel_ = nullptr;
  avatar_ = nullptr;
  contentWidget_ = nullptr;
  buttonBar_ = nullptr;
  infoPanel_ = nullptr;
  mainLayout_ = nullptr;
  closeButton_ = nullptr;
  endButton_ = nullptr;
  acceptAudioButton_ = nullptr;
  acceptVideoButton_ = nullptr;
  cameraOffAcceptButton_ = nullptr;
  if (missingDevicePopup_) missingDevicePopup_->close();
  missingDevicePopup_.reset();
  delete banner_.data();
  // Deferred because a click on the close button can lead here through close() and closeEvent, and
  // that button, a descendant of central_, has to outlive its own click handler.
  if (central_) central_->deleteLater();
  central_ = nullptr;
  backgroundLabel_ = nullptr;
}

void YCalleeWindow::closeEvent(QCloseEvent* event) {
  YCALL_LOG(kLogMain, "closeEvent");
  shown_ = false;
  // An active timer means a final status is showing, so the close finishes the call's release
  // early. Otherwise the user is closing an incoming call: the window only hides, the callback
  // hears that it was ignored, and the controls stay until hideCall.
  if (keepShowTimer_ && keepShowTimer_->isActive()) {
    hideAndRelease();
  } else {
    sounds()->stop();
    hide();
    if (callback_) callback_->UiIgnoreEvent();
  }
  event->accept();
}

bool YCalleeWindow::eventFilter(QObject* watched, QEvent* event) {
  // After releaseUi the pointer is null, and events from the old label, which lives until its
  // deferred deletion, take the default path.
  if (watched != backgroundLabel_ || !backgroundLabel_) return QMainWindow::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) break;
      dragging_ = true;
      // The offset keeps the grabbed point under the cursor: a press at (1600, 820) on a window at
      // (1566, 798) stores (34, 22), and moving to (1500, 700) puts the window at (1466, 678).
      dragOffset_ = mouse->globalPos() - pos();
      return true;
    }
    case QEvent::MouseButtonRelease:
      if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) break;
      dragging_ = false;
      return true;
    case QEvent::MouseMove:
      if (!dragging_) break;
      lastGlobalPos_ = static_cast<QMouseEvent*>(event)->globalPos();
      move(lastGlobalPos_ - dragOffset_);
      return true;
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}

// Updates the popup's list of missing items: 21, 23 and 25 add items 150, 151 and 152, while 20
// removes 150, 22 removes 151, and 11, 12 or 24 remove 152. Other codes change no item, but the
// popup and banner are still created if absent.
void YCalleeWindow::checkMissingDevice(int code) {
  if (!missingDevicePopup_) {
    missingDevicePopup_ = std::make_shared<YMissingDevicePopup>(callback_, this);
    missingDevicePopup_->setReportActionLogs();
    missingDevicePopup_->hide();
    connect(missingDevicePopup_.get(), &YMissingDevicePopup::btnCallLaterClicked, this,
            &YCalleeWindow::btnRejectClick);
  }
  // A banner made here before showCall is reused, as _initGenericUi creates one only when there is
  // none.
  if (!banner_) banner_ = new YBanner(callback_, this, 0);
  switch (code) {
    case 11:
    case 12:
    case 24:
      missingDevicePopup_->removeMissing(152, false);
      break;
    case 20:
      missingDevicePopup_->removeMissing(150, true);
      break;
    case 21:
      missingDevicePopup_->addMissing(150, true);
      break;
    case 22:
      missingDevicePopup_->removeMissing(151, true);
      break;
    case 23:
      missingDevicePopup_->addMissing(151, true);
      break;
    case 25:
      missingDevicePopup_->addMissing(152, false);
      break;
    default:
      break;
  }
}

void YCalleeWindow::updateLanguage() { emit updateLanguageSignal(); }

}  // namespace rora_call
