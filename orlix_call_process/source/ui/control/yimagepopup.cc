#include "orlix_call_process/source/ui/control/yimagepopup.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "orlix_call_process/source/ui/control/formtranslation.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"

static void initImagePopupResources() { Q_INIT_RESOURCE(popupicons); }

namespace rora_call {
namespace {

constexpr const char* kPicture = ":/icon/resources/offical/group.svg";

const char* const kImageAcceptStyle =
    "QPushButton{font-family: Roboto;font-size: 14px;font-weight: bold;font-stretch: normal;font-style: "
    "normal;line-height: 1.29;letter-spacing: normal;text-align: center;color: #ffffff; border-radius: 4px; "
    "background-color: #0068ff;}\n\nQPushButton:hover:!pressed{background-color:#004bb9;}";
const char* const kImageCancelStyle =
    "QPushButton{font-family: Roboto;font-size: 14px;font-weight: bold;font-stretch: normal;font-style: "
    "normal;line-height: 1.29;letter-spacing: normal;text-align: center;color:#050a19; border-radius: 4px; "
    "background-color:#eeeff2;}\n\nQPushButton:hover:!pressed{background-color:#cccccc;}";

QString imagePopupText(int id) { return QString::fromStdWString(LocalizedTextTable::text(id)); }

void setImageButtonLook(QPushButton* button, const QFont& font) {
  button->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
  button->setFont(font);
  button->setCursor(Qt::PointingHandCursor);
  button->setAutoDefault(true);
}

}  // namespace

YImagePopup::YImagePopup(int textId, int checkBoxTextId, QWidget* parent)
    : QDialog(parent), textId(textId), checkBoxTextId(checkBoxTextId) {
  if (parent) {
    overlay = new QFrame(parent, Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                                     Qt::WindowDoesNotAcceptFocus);
    overlay->setStyleSheet("background-color: rgba(0,0,0,190);");
    overlay->resize(parent->size());
    overlay->show();
  }
  buildForm();
  if (checkBoxTextId != -1) {
    checkBox = new QCheckBox(this);
    checkBox->setObjectName("checkBox");
    checkBox->setMinimumHeight(40);
    checkBox->setStyleSheet("font-family: Roboto;font-size: 13px;color: #394e60;");
    checkBox->move(30, 300);
    checkBox->setChecked(false);
    connect(checkBox, &QCheckBox::stateChanged, checkBox, [this](int state) { emit checkBoxChanged(state); },
            Qt::DirectConnection);
  }
  ui.btnExit->hide();
  initImagePopupResources();
  ui.lblImage->setPixmap(QIcon(kPicture).pixmap(ui.lblImage->width(), QIcon::Normal, QIcon::Off));
  updateLanguage();
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
  connect(ui.btnAccept, &QPushButton::clicked, this, &QDialog::accept);
  connect(ui.btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  if (parent) {
    QRect area = geometry();
    area.moveCenter(QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size()).center());
    move(area.topLeft());
  }
}

YImagePopup::~YImagePopup() {
  delete overlay.data();
  delete checkBox;
}

void YImagePopup::buildForm() {
  if (objectName().isEmpty()) setObjectName("YImagePopup");
  resize(450, 423);
  setStyleSheet(QString());
  setSizeGripEnabled(false);

  // Created bottom to top.
  ui.lblBackground = new QLabel(this);
  ui.lblBackground->setObjectName("lblBackground");
  ui.lblBackground->setGeometry(0, 0, 450, 421);
  ui.lblBackground->setStyleSheet("background-color:#ffffff;border-radius:5px;");

  QFont buttonFont;
  buttonFont.setFamily("Roboto");
  buttonFont.setWeight(75);
  ui.btnAccept = new QPushButton(this);
  ui.btnAccept->setObjectName("btnAccept");
  ui.btnAccept->setGeometry(260, 350, 170, 40);
  setImageButtonLook(ui.btnAccept, buttonFont);
  ui.btnAccept->setStyleSheet(kImageAcceptStyle);

  QFont titleFont;
  titleFont.setFamily("Arial");
  titleFont.setWeight(75);
  ui.lblTittle = new QLabel(this);
  ui.lblTittle->setObjectName("lblTittle");
  ui.lblTittle->setGeometry(30, 250, 121, 22);
  ui.lblTittle->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  ui.lblTittle->setFont(titleFont);
  ui.lblTittle->setLayoutDirection(Qt::LeftToRight);
  ui.lblTittle->setStyleSheet(
      "font-family: Arial;font-size: 16px;font-weight: bold;color: #001a33;background-color: #ffffff");
  ui.lblTittle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ui.lblTittle->setWordWrap(false);

  ui.lblImage = new QLabel(this);
  ui.lblImage->setObjectName("lblImage");
  ui.lblImage->setGeometry(100, 30, 243, 174);

  ui.lblContent = new QLabel(this);
  ui.lblContent->setObjectName("lblContent");
  ui.lblContent->setGeometry(30, 280, 391, 60);
  ui.lblContent->setStyleSheet("font-family: Roboto;font-size: 14px;color: #001a33;");
  ui.lblContent->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  ui.btnExit = new QPushButton(this);
  ui.btnExit->setObjectName("btnExit");
  ui.btnExit->setGeometry(410, 14, 22, 22);
  ui.btnExit->setCursor(Qt::PointingHandCursor);
  ui.btnExit->setStyleSheet("background-color: #ffffff;");
  ui.btnExit->setFlat(true);

  ui.btnCancel = new QPushButton(this);
  ui.btnCancel->setObjectName("btnCancel");
  ui.btnCancel->setGeometry(130, 350, 110, 40);
  setImageButtonLook(ui.btnCancel, buttonFont);
  ui.btnCancel->setStyleSheet(kImageCancelStyle);
}

void YImagePopup::setFormTexts() {
  setWindowTitle(QCoreApplication::translate("YImagePopup", "Dialog"));
  ui.btnAccept->setText(QCoreApplication::translate("YImagePopup", "Bắt đầu trình chiếu"));
  ui.lblTittle->setText(QCoreApplication::translate("YImagePopup", "Thông báo"));
  ui.lblContent->setText(QCoreApplication::translate("YImagePopup", "Text"));
  ui.btnCancel->setText(QCoreApplication::translate("YImagePopup", "Hủy"));
}

void YImagePopup::updateLanguage() {
  retranslateForm([this] { setFormTexts(); });
  if (cancelTextId != -1) ui.btnCancel->setText(imagePopupText(cancelTextId));
  if (acceptTextId != -1) ui.btnAccept->setText(imagePopupText(acceptTextId));
  if (titleId != -1) ui.lblTittle->setText(imagePopupText(titleId));
  if (checkBox && checkBoxTextId != -1) checkBox->setText(imagePopupText(checkBoxTextId));
  ui.lblContent->setWordWrap(true);
  ui.lblContent->setText(imagePopupText(textId));
}

void YImagePopup::mousePressEvent(QMouseEvent* event) {
  if (!geometry().contains(event->globalPos())) {
    ui.btnCancel->click();
    return;
  }
  QDialog::mousePressEvent(event);
}

}  // namespace rora_call
