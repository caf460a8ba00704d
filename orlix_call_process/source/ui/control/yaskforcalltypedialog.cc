/*
 * Lays out a frameless prompt as a white card with a title bar, a separator line and a body, and
 * fills it according to the message's text id. The constructor builds the widgets, looks the id up
 * in kContent for picture, title and cancel text, and then calls updateLanguage(). That method
 * writes the form's own texts first and the table's texts over them, so it can run again after
 * each language change. The buttons are wired straight to accept() and reject(), and the dialog
 * keeps no result of its own.
 */
#include "orlix_call_process/source/ui/control/yaskforcalltypedialog.h"

#include <QCoreApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "orlix_call_process/source/ui/control/formtranslation.h"

#include "orlix_call_process/source/ui/windows/localizedtexttable.h"

// Q_INIT_RESOURCE declares a function and does not work inside a namespace, so this helper stays
// at global scope. The constructor calls it before the first ":/" path is used.
static void initCallIconResources() {
  Q_INIT_RESOURCE(callicons);
  Q_INIT_RESOURCE(deviceicons);  // the .png names of the pictures
}

namespace rora_call {
namespace {

// What a prompt shows besides its message. An id of -1 leaves the form's own text in place, and
// pictureSize is the side of the square requested for the picture.
struct ContentEntry {
  int contentId;
  const char* picture;
  int pictureSize;
  int titleId;
  int cancelId;
};

// For example, message 174 gets a 40-pixel picture, title 169 and cancel text 162, while 165 gets
// a 36-pixel picture and keeps the form's title and cancel text. A message id that is not listed
// shows no picture and keeps both form texts.
constexpr ContentEntry kContent[] = {
    {164, ":/icon2/resources/offical-v2/camera_error.png", 40, 173, -1},
    {165, ":/icon/resources/offical/success.png", 36, -1, -1},
    {174, ":/icon/resources/svg/error_mic_dark.svg", 40, 169, 162},
    {175, ":/icon/resources/svg/error_speaker_dark.svg", 40, 169, 162},
};

const char* const kTitleStyle =
    "background-color: white; color:rgb(0, 0, 0);  font-family: Segoe UI Semibold; font-size: 16px; "
    "font-weight: 600; font-stretch: normal; font-style: normal; line-height: normal; letter-spacing: normal;";
const char* const kExitStyle =
    "QPushButton{background-color: transparent ;border: solid 0.5px #ffffff;}\n"
    "QPushButton:hover{background-color: rgba(0,0,0,100);border: solid 0.5px rgba(0,0,0,100);}";
const char* const kCancelStyle =
    "QPushButton{font-family: Roboto;font-size: 14px;font-weight: bold;text-align: center;color: #051c3c; "
    "border-radius: 4px; background-color: rgba(0, 26, 51, 0.1);}\n\n"
    "QPushButton:hover:!pressed{background-color:#cccccc;}";
const char* const kAcceptStyle =
    "QPushButton{font-family: Roboto;font-size: 15px;font-weight: bold;text-align: center;;color: #ffffff; "
    "border-radius: 4px; background-color: #0068ff;}\n\n"
    "QPushButton:hover:!pressed{background-color:#004bb9;}";

// Gives both body buttons one look: the height is fixed at 40, while the width may grow from
// minimumWidth without a limit, since 16777215 is Qt's largest widget size. The style sheet also
// sets a font and takes precedence over setFont().
void setButtonLook(QPushButton* button, const char* name, int minimumWidth, const char* style) {
  QFont font;
  font.setFamily("Roboto");
  font.setWeight(75);
  button->setObjectName(name);
  button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  button->setMinimumSize(minimumWidth, 40);
  button->setMaximumSize(16777215, 40);
  button->setFont(font);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(style);
  button->setAutoDefault(true);
}

QString dialogText(int id) { return QString::fromStdWString(LocalizedTextTable::text(id)); }

}  // namespace

YAskForCallTypeDialog::YAskForCallTypeDialog(int contentTextId, int acceptTextId, QWidget* parent)
    : QDialog(parent), contentTextId_(contentTextId), acceptTextId_(acceptTextId) {
  initCallIconResources();
  setObjectName("YAskForCallTypeDialog");
  resize(395, 213);
  setSizeGripEnabled(false);
  auto* outer = new QHBoxLayout(this);
  outer->setObjectName("horizontalLayout");
  // The margin matches the shadow's blur radius of 10, which leaves the shadow room around the
  // card inside the dialog.
  outer->setContentsMargins(10, 10, 10, 10);

  auto* mainWidget = new QWidget(this);
  mainWidget->setObjectName("mainWidget");
  mainWidget->setMinimumSize(375, 0);
  mainWidget->setMaximumSize(420, 16777215);
  // The #mainWidget selector keeps the radius and background on the card; without it, the child
  // widgets would inherit the rule.
  mainWidget->setStyleSheet("#mainWidget{background-color:#ffffff;border-radius:8px;}");
  outer->addWidget(mainWidget);
  auto* grid = new QGridLayout(mainWidget);
  grid->setObjectName("gridLayout");
  grid->setSpacing(0);
  grid->setContentsMargins(2, 2, 2, 2);

  auto* titleBar = new QWidget(mainWidget);
  titleBar->setObjectName("widgetTittle");
  titleBar->setMaximumSize(16777215, 16777215);
  auto* titleRow = new QHBoxLayout(titleBar);
  titleRow->setObjectName("horizontalLayout_7");
  titleRow->setSpacing(0);
  titleRow->setContentsMargins(0, 0, 10, 0);
  QFont titleFont;
  titleFont.setFamily("Segoe UI Semibold");
  titleFont.setWeight(75);
  titleFont.setItalic(false);
  lblTittle_ = new QLabel(titleBar);
  lblTittle_->setObjectName("lblTittle");
  lblTittle_->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  lblTittle_->setMinimumSize(0, 38);
  lblTittle_->setFont(titleFont);
  lblTittle_->setLayoutDirection(Qt::LeftToRight);
  lblTittle_->setStyleSheet(kTitleStyle);
  lblTittle_->setScaledContents(false);
  lblTittle_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  lblTittle_->setWordWrap(false);
  lblTittle_->setIndent(10);
  btnExit_ = new QPushButton(titleBar);
  btnExit_->setObjectName("btnExit");
  btnExit_->setMinimumSize(20, 20);
  btnExit_->setMaximumSize(20, 20);
  btnExit_->setCursor(Qt::PointingHandCursor);
  btnExit_->setStyleSheet(kExitStyle);
  btnExit_->setIcon(QIcon(":/icon/resources/offical/close_gray.png"));
  btnExit_->setFlat(true);
  titleRow->addWidget(lblTittle_);
  titleRow->addWidget(btnExit_);
  grid->addWidget(titleBar, 1, 0);

  auto* line = new QFrame(mainWidget);
  line->setObjectName("line");
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setMaximumSize(16777215, 1);
  line->setStyleSheet("QFrame{ border: 1px solid #d8d8d8; }");
  grid->addWidget(line, 2, 0);

  auto* body = new QWidget(mainWidget);
  body->setObjectName("widget");
  body->setMinimumSize(375, 0);
  body->setMaximumSize(420, 16777215);
  body->setStyleSheet("#widget{background-color:#ffffff;}");
  auto* bodyGrid = new QGridLayout(body);
  bodyGrid->setObjectName("gridLayout_2");
  bodyGrid->setHorizontalSpacing(20);
  bodyGrid->setVerticalSpacing(30);
  bodyGrid->setContentsMargins(20, 20, 20, 20);
  lblImage_ = new QLabel(body);
  lblImage_->setObjectName("lblImage");
  lblImage_->setMinimumSize(40, 40);
  lblImage_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  lblContent_ = new QLabel(body);
  lblContent_->setObjectName("lblContent");
  lblContent_->setMinimumSize(40, 0);
  lblContent_->setStyleSheet("font-family: Roboto;font-size: 14px;color: #001a33;");
  lblContent_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  btnCancel_ = new QPushButton(body);
  setButtonLook(btnCancel_, "btnCancel", 120, kCancelStyle);
  btnAccept_ = new QPushButton(body);
  setButtonLook(btnAccept_, "btnAccept", 180, kAcceptStyle);
  bodyGrid->addWidget(lblImage_, 1, 0, Qt::AlignTop);
  bodyGrid->addWidget(lblContent_, 1, 1, 1, 3);
  // The message spans columns 1 to 3 and the buttons take columns 2 and 3, so the buttons sit at
  // the right under the message.
  bodyGrid->addWidget(btnCancel_, 2, 2);
  bodyGrid->addWidget(btnAccept_, 2, 3);
  grid->addWidget(body, 3, 0);

  // After the form: the card grows past its form maximum; the message wraps and opens links.
  mainWidget->setMinimumWidth(448);
  lblContent_->setWordWrap(true);
  lblContent_->setOpenExternalLinks(true);
  // Replaces the top alignment set above. A 36-pixel picture in the 40-pixel label then has 2
  // pixels free on each side.
  lblImage_->setAlignment(Qt::AlignCenter);

  // Must run before updateLanguage(), which reads titleTextId_ and cancelTextId_. With no match
  // both stay -1.
  for (const ContentEntry& entry : kContent) {
    if (entry.contentId != contentTextId_) continue;
    titleTextId_ = entry.titleId;
    cancelTextId_ = entry.cancelId;
    lblImage_->setPixmap(
        QIcon(entry.picture).pixmap(QSize(entry.pictureSize, entry.pictureSize), QIcon::Normal, QIcon::Off));
  }
  // The first fill happens after word wrap is switched on, so that the adjustSize() at its end
  // measures the wrapped message.
  updateLanguage();

  // setWindowFlags() hides a visible widget, so it belongs here, before the dialog is first shown.
  setWindowFlags(Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(10);
  shadow->setOffset(0, 0);
  setGraphicsEffect(shadow);

  // Closing by the exit button and cancelling end in the same reject(), so the caller cannot tell
  // them apart.
  connect(btnAccept_, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnExit_, &QPushButton::clicked, this, &QDialog::reject);
}

// Holds the defaults that go through Qt's translator. The message "Text" is only a placeholder
// that updateLanguage() overwrites, and the exit button stays without text because it shows an
// icon.
void YAskForCallTypeDialog::setFormTexts() {
  setWindowTitle(QString());
  lblContent_->setText(QCoreApplication::translate("YAskForCallTypeDialog", "Text"));
  btnCancel_->setText(QCoreApplication::translate("YAskForCallTypeDialog", "Hủy"));
  lblTittle_->setText(QCoreApplication::translate("YAskForCallTypeDialog", "Thông báo"));
  btnAccept_->setText(QString());
  btnExit_->setText(QString());
}

// The order matters: the form texts go first, because setFormTexts() also writes the title,
// message and buttons and would wipe the table's texts if it ran later. Title and cancel text are
// replaced only when kContent gave an id; message and accept text are replaced each time.
void YAskForCallTypeDialog::updateLanguage() {
  retranslateForm([this] { setFormTexts(); });
  if (titleTextId_ != -1) {
    setWindowTitle(dialogText(titleTextId_));
    lblTittle_->setText(dialogText(titleTextId_));
  }
  if (cancelTextId_ != -1) btnCancel_->setText(dialogText(cancelTextId_));
  lblContent_->setText(dialogText(contentTextId_));
  btnAccept_->setText(dialogText(acceptTextId_));
  // Texts differ in length between languages, so the dialog is sized again after each change.
  adjustSize();
}

}  // namespace rora_call
