/*
 * Shows which call devices are missing, in a dialog and in a strip across a window. Both classes
 * keep text ids in ordered sets, so adding or removing an id goes through a refresh that picks the
 * id to show and rebuilds text, icon and buttons from it. The dialog takes the smallest id; the
 * strip puts a pinned id first, then its primary set, then its secondary set. Clicks are reported
 * through the callback as log codes chosen by the id on show, and lead to the settings event, the
 * help article or a stored option. The callback may be null, and most logging also waits for
 * enableActionLog().
 */
#include "orlix_call_process/source/ui/control/ymissingdevicepopup.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTextDocumentFragment>
#include <QUrl>

#include "orlix_call_process/source/ui/control/ydevicesettingparts.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "orlix_call_process/source/ui/windows/localsettingsstore.h"
#include "orlix_call_process/source/ycall/yuieventcallback.h"

namespace rora_call {

namespace {
const char* kMissingCloseIcon = ":/icon/resources/offical/close_gray.png";
// Link target that onLink() turns into the settings event; a link with another target opens the
// help article.
const char* kSettingLink = "SETTING_LINK";

// Connects `parent`'s language signal when it has one.
template <class Receiver>
void followLanguage(QWidget* parent, Receiver* receiver) {
  // The lookup by name lets the parent be a widget of a class without this signal: it is then
  // skipped, where a string-based connect would fail with a runtime warning. The receiver must
  // declare updateLanguage() as a slot.
  if (parent && parent->metaObject()->indexOfSignal("updateLanguageSignal()") >= 0)
    QObject::connect(parent, SIGNAL(updateLanguageSignal()), receiver, SLOT(updateLanguage()));
}

// Minimum and maximum height are both 40, so the height is fixed while the width can grow with a
// longer translation. The parent owns the button.
QPushButton* popupButton(QWidget* parent, int minimumWidth, const char* style) {
  auto* button = new QPushButton(parent);
  button->setMinimumSize(minimumWidth, 40);
  button->setMaximumHeight(40);
  QFont font("Roboto");
  font.setWeight(QFont::Bold);
  button->setFont(font);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(style);
  button->setAutoDefault(true);
  return button;
}

// Log codes of one banner message.
struct BannerCodes {
  // A 0 in a field means there is nothing to report for that event; the senders test for it.
  int shown, close, link, action;
};

// Maps a text id to its codes. For 156 to 158 the link and the action share one code, so 156
// reports 1150418 for both. Ids outside 153 to 158, such as 159, get zeros and are shown without
// being logged.
BannerCodes bannerCodes(int id) {
  switch (id) {
    case 153: return {1150413, 1150414, 1150415, 0};
    case 154: return {1150419, 1150420, 1150421, 0};
    case 155: return {1150425, 1150426, 1150427, 0};
    case 156: return {1150416, 1150417, 1150418, 1150418};
    case 157: return {1150422, 1150423, 1150424, 1150424};
    case 158: return {1150428, 1150429, 1150430, 1150430};
    default: return {0, 0, 0, 0};
  }
}

// The icon of a banner message and its size.
std::pair<const char*, int> bannerIcon(int id) {
  // The second value is the side of a square in pixels. An id with no case of its own still gets
  // the general error icon, so the label is not left with the icon of the message before it.
  switch (id) {
    case 153: case 156: return {":/icon/resources/svg/error_mic.svg", 30};
    case 154: case 157: return {":/icon/resources/svg/error_speaker.svg", 30};
    case 155: case 158: return {":/icon/resources/svg/error_camera.svg", 30};
    case 159: return {":/icon/resources/offical/info.png", 20};
    default: return {":/icon/resources/offical/error.png", 24};
  }
}
}  // namespace

void openDeviceHelpArticle() {
  QDesktopServices::openUrl(QUrl(QString::fromStdString(LocalizedTextTable::helpLink())));
}

// ---------------------------------------------------------------------------------------- popup

YMissingDevicePopup::YMissingDevicePopup(YUiEventCallback* eventCallback, QWidget* parent)
    : QDialog(parent), callback(eventCallback) {
  initDeviceIcons();
  setObjectName("YMissingDevicePopup");
  resize(397, 230);
  setWindowTitle("Dialog");
  auto* outer = new QHBoxLayout(this);
  auto* mainWidget = new QWidget(this);
  mainWidget->setObjectName("mainWidget");
  mainWidget->setMinimumSize(375, 0);
  mainWidget->setMaximumSize(420, QWIDGETSIZE_MAX);
  mainWidget->setStyleSheet("#mainWidget{background-color:#ffffff;border-radius:8px;}");
  outer->addWidget(mainWidget);
  auto* grid2 = new QGridLayout(mainWidget);
  grid2->setSpacing(0);
  grid2->setContentsMargins(2, 2, 2, 2);

  auto* widgetTittle = new QWidget(mainWidget);
  auto* titleRow = new QHBoxLayout(widgetTittle);
  titleRow->setSpacing(0);
  titleRow->setContentsMargins(0, 0, 10, 0);
  lblTittle = new QLabel(widgetTittle);
  lblTittle->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  lblTittle->setMinimumHeight(38);
  lblTittle->setStyleSheet(
      "background-color: white; color:rgb(0, 0, 0);  font-family: Segoe UI Semibold; font-size: "
      "16px; font-weight: 600; font-stretch: normal; font-style: normal; line-height: normal; "
      "letter-spacing: normal;");
  lblTittle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  lblTittle->setIndent(10);
  btnExit = new QPushButton(widgetTittle);
  btnExit->setFixedSize(20, 20);
  btnExit->setCursor(Qt::PointingHandCursor);
  btnExit->setStyleSheet(
      "QPushButton{background-color: transparent ;border: solid 0.5px #ffffff;}\n"
      "QPushButton:hover{background-color: rgba(0,0,0,100);border: solid 0.5px rgba(0,0,0,100);}");
  btnExit->setIcon(QIcon(kMissingCloseIcon));
  btnExit->setFlat(true);
  titleRow->addWidget(lblTittle);
  titleRow->addWidget(btnExit);
  // The title covers grid rows 0 and 1, the separator sits in row 2 and the content in row 3, each
  // across both columns.
  grid2->addWidget(widgetTittle, 0, 0, 2, 2);

  auto* line = new QFrame(mainWidget);
  line->setMaximumHeight(1);
  line->setStyleSheet("QFrame{ border: 1px solid #d8d8d8; }");
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  grid2->addWidget(line, 2, 0, 1, 2);

  auto* widget = new QWidget(mainWidget);
  widget->setObjectName("widget");
  QSizePolicy stretch(QSizePolicy::Preferred, QSizePolicy::Preferred);
  stretch.setVerticalStretch(1);
  widget->setSizePolicy(stretch);
  widget->setStyleSheet("#widget{background-color:#ffffff;}");
  grid2->addWidget(widget, 3, 0, 1, 2);
  auto* grid = new QGridLayout(widget);
  grid->setVerticalSpacing(10);
  grid->setContentsMargins(20, 10, 20, 15);
  lblImage = new QLabel(widget);
  lblImage->setMinimumSize(40, 40);
  lblImage->setMaximumSize(48, 48);
  lblImage->setAlignment(Qt::AlignCenter);
  grid->addWidget(lblImage, 0, 0);
  lblContent = new QLabel(widget);
  lblContent->setMinimumHeight(40);
  lblContent->setStyleSheet("font-family: Roboto;font-size: 14px;color: #001a33;");
  lblContent->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  lblContent->setWordWrap(true);
  // Here the label opens links itself; the banner's label leaves them to onLink().
  lblContent->setOpenExternalLinks(true);
  grid->addWidget(lblContent, 0, 1, 1, 2);
  chkReceive = new QCheckBox(widget);
  chkReceive->setMinimumHeight(40);
  chkReceive->setStyleSheet("font-family: Roboto;font-size: 13px;color: #394e60;");
  // Hidden until refreshContent() finds a microphone or speaker entry to offer the option for.
  chkReceive->hide();
  grid->addWidget(chkReceive, 1, 1, 1, 2);
  btnLeft = popupButton(widget, 100,
                        "QPushButton{font-family: Roboto;font-size: 15px;text-align: "
                        "center;color:#394e60; border-radius: 4px; background-color: "
                        "#f2f3f4;font-weight:bold;}\n\nQPushButton:hover:!pressed{background-color:"
                        "#cccccc;}");
  grid->addWidget(btnLeft, 2, 1);
  btnOk = popupButton(widget, 150,
                      "QPushButton{font-family: Roboto;font-size: 15px;text-align: center;;color: "
                      "#ffffff; border-radius: 4px; background-color: "
                      "#0068ff;font-weight:bold;}\nQPushButton:hover:!pressed{background-color:#"
                      "004bb9;}");
  grid->addWidget(btnOk, 2, 2);

  connect(chkReceive, &QCheckBox::stateChanged, chkReceive, [this](int state) { onCheckBox(state); });
  connect(btnExit, &QPushButton::clicked, btnExit, [this] { close(); });
  // Needs the labels and buttons above to exist, as it writes to them. The entry list is still
  // empty, so just the title and the OK button get their text here.
  updateLanguage();
  // With a translucent window the area around the rounded white panel stays see-through, which
  // leaves room for the shadow drawn by the effect below.
  setAttribute(Qt::WA_TranslucentBackground);
  // As a Qt::Popup the dialog also receives mouse presses made outside it, which mousePressEvent()
  // relies on to close it.
  setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(10);
  shadow->setOffset(0, 0);
  setGraphicsEffect(shadow);
  connect(btnLeft, &QPushButton::clicked, this, &YMissingDevicePopup::onCallLater);
  connect(btnOk, &QPushButton::clicked, this, &YMissingDevicePopup::onHelp);
  followLanguage(parent, this);
}

YMissingDevicePopup::~YMissingDevicePopup() {
  // Drops the connections made to this object's own signals; those where it is the receiver end
  // with QObject's destructor.
  disconnect(this, nullptr, nullptr, nullptr);
  callback = nullptr;
  entriesList.clear();
}

// A duplicate id leaves the counters and the view alone. Adding 152 while 150 is listed raises a
// counter, but the text stays that of 150, the smaller id; 152 comes up once 150 and any 151 are
// removed.
bool YMissingDevicePopup::addMissing(int textId, bool flagged) {
  if (!entriesList.insert(textId).second) return false;
  ++(flagged ? flaggedCount : unflaggedCount);
  refreshContent();
  return true;
}

// The set does not remember which counter an id was added to, so `flagged` must be the value
// passed to addMissing(). Adding 150 with true and removing it with false would leave the counters
// at 1 and -1. Removing the last entry does not close a popup on show; its old content stays.
bool YMissingDevicePopup::removeMissing(int textId, bool flagged) {
  if (entriesList.erase(textId) == 0) return false;
  --(flagged ? flaggedCount : unflaggedCount);
  refreshContent();
  return true;
}

QString YMissingDevicePopup::shownText() const { return lblContent->text(); }

// The general title and button text are written first, because refreshContent() then replaces them
// with the wording of the listed device. The reverse order would lose that wording.
void YMissingDevicePopup::updateLanguage() {
  const bool english = isEnglish();
  lblTittle->setText(english ? "Notification" : QString::fromUtf8("Thông báo"));
  btnOk->setText(english ? "See instructions" : QString::fromUtf8("Xem hướng dẫn"));
  refreshContent();
}

// Rebuilds the popup from the smallest listed id. The widgets are shared by the variants, so a
// branch has to set or hide each one the other branch touches, or the former device would show
// through. An id besides the three known ones changes the text and the size only.
void YMissingDevicePopup::refreshContent() {
  const int id = shownId();
  if (id < 0) return;
  lblContent->setText(localizedText(id));
  if (id == kMicrophone || id == kSpeaker) {
    const bool mic = id == kMicrophone;
    btnLeft->setText(localizedText(162));
    lblTittle->setText(localizedText(170));
    // The camera variant renames the button; this variant shows the form's own text.
    btnOk->setText(isEnglish() ? "See instructions" : QString::fromUtf8("Xem hướng dẫn"));
    chkReceive->setText(localizedText(mic ? 171 : 172));
    lblImage->setPixmap(QIcon(mic ? ":/icon/resources/svg/error_mic_dark.svg"
                                  : ":/icon/resources/svg/error_speaker_dark.svg")
                            .pixmap(40, 40));
    btnLeft->show();
    btnOk->show();
    {
      // Showing the stored value is not a change by the user.
      const QSignalBlocker quiet(chkReceive);
      // The box is the inverse of the stored setting: ticked means that calls are not received
      // without this device. onCheckBox() inverts it again when saving, so the two must change
      // together.
      chkReceive->setChecked(!LocalSettingsStore::instance()->isEnabled(
          mic ? LocalSettingsStore::kReceiveCallWhileNoMicrophone
              : LocalSettingsStore::kReceiveCallWhileNoSpeaker));
    }
    chkReceive->show();
    // Read by onCallLater() and onCheckBox() to tell the microphone and speaker variants from the
    // camera one.
    checkBoxInUse = true;
  } else if (id == kCamera) {
    btnOk->setText(localizedText(168));
    lblTittle->setText(localizedText(110));
    lblImage->setPixmap(QIcon(":/icon2/resources/offical-v2/camera_error.png").pixmap(40, 40));
    btnLeft->hide();
    btnOk->show();
    chkReceive->hide();
    checkBoxInUse = false;
  }
  // The text and the set of visible widgets may have changed, so the popup is fitted to them
  // again.
  adjustSize();
}

void YMissingDevicePopup::showCentered() {
  const int id = shownId();
  if (id < 0) return;
  QRect area;
  // The geometry of the top-level window is in screen coordinates, as move() needs for a popup;
  // the parent's own geometry could be relative to another widget. Without a parent the primary
  // screen is used.
  if (QWidget* owner = parentWidget()) {
    area = owner->window()->geometry();
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->geometry();
  }
  // Must come before the position is worked out, since it can change the popup's size.
  refreshContent();
  // For a window of 1000 by 800 at (100, 100) the centre is (599, 499). A popup of 397 by 230 has
  // its own centre at (198, 114), so it goes to (401, 385).
  QPoint topLeft = area.center() - rect().center();
  // Over a window narrower than the popup, it is moved a further 20 pixels to the left.
  if (area.width() < width()) topLeft.rx() -= 20;
  move(topLeft);
  if (id == kMicrophone) log(1150308);
  if (id == kSpeaker) log(1150305);
  show();
}

void YMissingDevicePopup::log(int code) {
  if (callback && logActions) callback->sendActionLog(code);
}

// Without the check box in use the button simply closes the popup. Otherwise the click is logged
// and signalled, and closing is left to whoever handles the signal.
void YMissingDevicePopup::onCallLater() {
  const int id = shownId();
  if (!checkBoxInUse) {
    close();
    return;
  }
  log(id == kMicrophone ? 1150310 : 1150307);
  emit btnCallLaterClicked();
}

void YMissingDevicePopup::onHelp() {
  const int id = shownId();
  // Every variant opens the help article; the popup stays open ("Ok, got it" for the camera included).
  if (id == kMicrophone) log(1150309);
  if (id == kSpeaker) log(1150306);
  openDeviceHelpArticle();
}

// Runs for changes made by the user, as refreshContent() blocks the box's signals while it loads
// the stored value. The id decides which of the two settings is written, so it has to be the one
// on show.
void YMissingDevicePopup::onCheckBox(int state) {
  const int id = shownId();
  if (!checkBoxInUse || (id != kMicrophone && id != kSpeaker)) return;
  LocalSettingsStore::instance()->setEnabled(
      id == kMicrophone ? LocalSettingsStore::kReceiveCallWhileNoMicrophone
                        : LocalSettingsStore::kReceiveCallWhileNoSpeaker,
      state != Qt::Checked);
}

// Compares screen coordinates on both sides: geometry() of a top-level window and the global
// position of the press. A press outside closes the popup and is not passed on to QDialog.
void YMissingDevicePopup::mousePressEvent(QMouseEvent* event) {
  if (!geometry().contains(event->globalPos())) {
    close();
    return;
  }
  QDialog::mousePressEvent(event);
}

// Replaces QDialog's handler, which would call reject() and so emit rejected() and finished().
void YMissingDevicePopup::closeEvent(QCloseEvent* event) {
  // Closing only hides the popup; it is not a rejection.
  event->accept();
}

// --------------------------------------------------------------------------------------- banner

YBanner::YBanner(YUiEventCallback* eventCallback, QWidget* parent, bool left)
    : QFrame(parent), contentLeft(left), callback(eventCallback) {
  initDeviceIcons();
  setObjectName("YBanner");
  setFixedHeight(kHeight);
  QSizePolicy keep = sizePolicy();
  // Inside a layout the strip keeps its 40 pixels while hidden, so the widgets below do not jump
  // when a message comes or goes.
  keep.setRetainSizeWhenHidden(true);
  setSizePolicy(keep);
  setStyleSheet("background-color:#003881;");
  auto* outer = new QHBoxLayout(this);
  outer->setSpacing(0);
  outer->setContentsMargins(7, 0, 7, 0);

  contentWidget = new QWidget(this);
  contentWidget->setMinimumHeight(kHeight);
  contentWidget->setStyleSheet("background-color:rgba(0,0,0,0);");
  contentLayout = new QHBoxLayout(contentWidget);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  contentLayout->setSpacing(7);
  iconLabel = new QLabel(contentWidget);
  iconLabel->setStyleSheet("background-color:rgba(0,0,0,0);");
  messageLabel = new QLabel(contentWidget);
  messageLabel->setTextFormat(Qt::RichText);
  // Links are emitted as linkActivated and handled by onLink(), which can log them and open the
  // settings.
  messageLabel->setOpenExternalLinks(false);
  messageLabel->setMinimumHeight(kHeight);
  messageLabel->setStyleSheet(
      "QLabel{color:#ffffff;background-color:rgba(0, 0, 0, 0);font-size: 14px;font-family: Segoe "
      "UI;}QToolTip{background-color: rgb(255,255,255);color: rgb(0,0,0);font-size: "
      "12px;font-family: Segoe UI;}");
  contentLayout->addWidget(iconLabel, 0, Qt::AlignRight);
  contentLayout->addWidget(messageLabel, 1, Qt::AlignCenter);

  actionButton = new QPushButton(contentWidget);
  actionButton->setCursor(Qt::PointingHandCursor);
  actionButton->setStyleSheet(
      "QPushButton{background-color: #e5efff; color:#0068ff; border: solid 0.5px #bfd9ff; "
      "font-family: Segoe UI Semibold; font-size: 15px; font-weight: 600; border-radius: 4px;}\n"
      "QPushButton:hover{background-color: rgba(200, 200, 200, 255); color:#0068ff; border: solid "
      "0.5px #bfd9ff; font-family: Segoe UI Semibold; font-size: 15px; font-weight: 600; "
      "border-radius: 4px;}");
  actionButton->setAutoDefault(true);
  actionButton->setFixedSize(100, 26);
  actionButton->hide();

  closeButton = new QPushButton(this);
  closeButton->setFixedSize(22, 22);
  closeButton->setCursor(Qt::PointingHandCursor);
  closeButton->setStyleSheet(
      "QPushButton{background-color: transparent ;border: solid 0.5px #ffffff;}\n"
      "QPushButton:hover{background-color: rgba(200,200,200,100);border: solid 0.5px "
      "rgba(200,200,200,100);}");
  closeButton->setFlat(true);
  closeButton->setIcon(QIcon(kMissingCloseIcon));
  closeButton->setIconSize(QSize(22, 22));
  closeButton->setFocusPolicy(Qt::ClickFocus);

  const Qt::Alignment contentAlign =
      contentLeft ? (Qt::AlignLeft | Qt::AlignHCenter | Qt::AlignVCenter) : Qt::AlignCenter;
  outer->addWidget(contentWidget, 1, contentAlign);
  outer->addWidget(closeButton, 0, Qt::AlignRight);

  if (isVisible()) refresh();
  hide();
  connect(closeButton, &QPushButton::clicked, closeButton, [this] { onClose(); });
  connect(messageLabel, &QLabel::linkActivated, this, &YBanner::onLink);
  connect(actionButton, &QPushButton::clicked, this, &YBanner::onAction);
  followLanguage(parent, this);
}

YBanner::~YBanner() {
  disconnect(this, nullptr, nullptr, nullptr);
  primaryMessages.clear();
  secondaryMessages.clear();
}

// The two sets are separate, so an id can be in both, and false refers to the chosen set alone.
// With 153 as secondary and 156 added as primary, 156 is shown although 153 is smaller.
bool YBanner::addMessage(int textId, bool primary) {
  if (!(primary ? primaryMessages : secondaryMessages).insert(textId).second) return false;
  refresh();
  return true;
}

bool YBanner::removeMessage(int textId, bool primary) {
  if ((primary ? primaryMessages : secondaryMessages).erase(textId) == 0) return false;
  refresh();
  return true;
}

// Replaces an earlier pin without touching the two sets, so their messages return when the pin is
// cleared. The value -1 stands for no pin.
void YBanner::setPinnedMessage(int textId) {
  pinnedId = textId;
  refresh();
}

void YBanner::clearPinnedMessage() {
  pinnedId = -1;
  refresh();
}

bool YBanner::hasMessages() const {
  return pinnedId != -1 || !primaryMessages.empty() || !secondaryMessages.empty();
}

int YBanner::shownMessage() const {
  if (pinnedId != -1) return pinnedId;
  if (!primaryMessages.empty()) return *primaryMessages.begin();
  if (!secondaryMessages.empty()) return *secondaryMessages.begin();
  return -1;
}

// Builds a union in a copy; an id held by both sets appears once.
std::set<int> YBanner::messages() const {
  std::set<int> all = primaryMessages;
  all.insert(secondaryMessages.begin(), secondaryMessages.end());
  return all;
}

void YBanner::updateLanguage() {
  if (isVisible()) refresh();
}

void YBanner::log(int code) const {
  if (callback && logActions && code) callback->sendActionLog(code);
}

// Brings the strip in line with shownMessage(); each change to the pin or the sets ends here. It
// also sends the shown code each time, so adding 154 while 153 is on show reports 1150413 again.
void YBanner::refresh() {
  if (actionTextId != -1) actionButton->setText(localizedText(actionTextId));
  const int id = shownMessage();
  if (id < 0) {
    messageLabel->clear();
    // currentId is what the close and link handlers act on, so it must follow the text on show and
    // be reset when there is none.
    currentId = -1;
    hide();
    return;
  }
  currentId = id;
  messageLabel->setText(localizedText(id));
  // Clears the tooltip set for 159 further down, which would otherwise stay on the next message.
  messageLabel->setToolTip(QString());
  show();
  setStyleSheet("background-color:rgba(0, 0, 0, 70%);");

  actionButton->hide();
  actionLayout = false;
  // Taking the widgets out and adding them again restores the order of icon, then text. Removing a
  // widget that is not in the layout does nothing.
  contentLayout->removeWidget(actionButton);
  contentLayout->removeWidget(iconLabel);
  contentLayout->removeWidget(messageLabel);
  contentLayout->addWidget(iconLabel, 0, Qt::AlignRight);
  contentLayout->addWidget(messageLabel, 1, Qt::AlignCenter);
  alignText();

  const auto icon = bannerIcon(id);
  iconLabel->setPixmap(QIcon(icon.first).pixmap(icon.second, icon.second));
  if (id == 159) messageLabel->setToolTip(localizedText(160));
  log(bannerCodes(id).shown);
}

void YBanner::alignText() {
  const int w = width();
  // The message is rich text, so its tags are stripped before measuring; counted as letters they
  // would make the text seem wider than it is drawn.
  const QString plain = QTextDocumentFragment::fromHtml(messageLabel->text()).toPlainText();
  const int textWidth = QFontMetrics(messageLabel->font()).horizontalAdvance(plain);
  if (actionLayout) {
    if (w <= 350) {
      messageLabel->setMinimumWidth(w - 120);
      messageLabel->setWordWrap(true);
    } else {
      messageLabel->setMinimumWidth(std::min(textWidth, 230));
      messageLabel->setWordWrap(false);
    }
    return;
  }
  // Up to 780 pixels the text may wrap and gets at least 390. In a wider strip it stays on one
  // line, with a minimum of its own width capped at 390: a text of 250 gives 250, one of 500 gives
  // 390.
  if (w <= 780) {
    messageLabel->setMinimumWidth(390);
    messageLabel->setWordWrap(true);
  } else {
    messageLabel->setMinimumWidth(std::min(textWidth, 390));
    messageLabel->setWordWrap(false);
  }
}

// The choice between wrapping and one line depends on the strip's width, so it is made again after
// each resize.
void YBanner::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  alignText();
}

void YBanner::onClose() {
  // A pinned message is dismissed by dropping the pin, with no close code sent. The sets stay as
  // they are, so a message waiting in them appears next.
  if (currentId != -1 && currentId == pinnedId) {
    pinnedId = -1;
    refresh();
    emit closeBanner();
    return;
  }
  // The copy matters because refresh() moves currentId on. With 153 primary and 154 secondary,
  // closing 153 puts 154 on show; erasing by currentId after that would also drop 154, which the
  // user has not closed.
  const int id = currentId;
  // Goes straight to the callback and not through log(), so it does not depend on
  // enableActionLog().
  if (callback && bannerCodes(id).close) callback->sendActionLog(bannerCodes(id).close);
  if (primaryMessages.erase(id)) refresh();
  if (secondaryMessages.erase(id)) refresh();
  emit closeBanner();
}

// Without a callback the click does nothing at all, the help article included.
void YBanner::onLink(const QString& link) {
  if (!callback) return;
  log(bannerCodes(currentId).link);
  if (link == kSettingLink) {
    callback->UiShowSettingEvent(1);
  } else {
    // Whatever the text says, a link opens the configured help article.
    openDeviceHelpArticle();
  }
}

void YBanner::onAction() {
  if (!callback) return;
  log(bannerCodes(currentId).action);
  callback->UiShowSettingEvent(1);
}

}  // namespace rora_call
