#include "orlix_call_process/source/ui/control/yaskforcalltypedialog.h"

#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "orlix_call_process/source/ui/windows/localizedtexttable.h"

static void initCallIconResources() { Q_INIT_RESOURCE(callicons); }

namespace rora_call {
namespace {

struct ContentEntry {
  int contentId;
  const char* picture;
  int pictureSize;
  int titleId;
  int cancelId;
};

constexpr ContentEntry kContent[] = {
    {164, ":/icon2/resources/offical-v2/camera_error.svg", 40, 173, -1},
    {165, ":/icon/resources/offical/success.svg", 36, -1, -1},
    {174, ":/icon/resources/svg/error_mic_dark.svg", 40, 169, 162},
    {175, ":/icon/resources/svg/error_speaker_dark.svg", 40, 169, 162},
};

QString textOf(int id) { return QString::fromStdWString(LocalizedTextTable::text(id)); }

}  // namespace

YAskForCallTypeDialog::YAskForCallTypeDialog(int contentTextId, int acceptTextId, QWidget* parent)
    : QDialog(parent), contentTextId_(contentTextId), acceptTextId_(acceptTextId) {
  initCallIconResources();
  setObjectName("YAskForCallTypeDialog");
  resize(395, 213);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(10, 10, 10, 10);
  auto* mainWidget = new QWidget(this);
  mainWidget->setObjectName("mainWidget");
  mainWidget->setMinimumWidth(448);
  mainWidget->setStyleSheet("#mainWidget{background-color:#ffffff;border-radius:8px;}");
  outer->addWidget(mainWidget);
  auto* grid = new QGridLayout(mainWidget);
  grid->setSpacing(0);
  grid->setContentsMargins(2, 2, 2, 2);

  auto* title = new QWidget(mainWidget);
  auto* titleRow = new QHBoxLayout(title);
  titleRow->setSpacing(0);
  titleRow->setContentsMargins(0, 0, 10, 0);
  lblTittle_ = new QLabel(title);
  lblTittle_->setObjectName("lblTittle");
  lblTittle_->setMinimumHeight(38);
  lblTittle_->setIndent(10);
  lblTittle_->setStyleSheet("background-color: white; color:rgb(0, 0, 0); font-size: 16px; font-weight: 600;");
  btnExit_ = new QPushButton(title);
  btnExit_->setObjectName("btnExit");
  btnExit_->setFixedSize(20, 20);
  btnExit_->setFlat(true);
  btnExit_->setIcon(QIcon(":/icon/resources/offical/close_gray.svg"));
  titleRow->addWidget(lblTittle_);
  titleRow->addWidget(btnExit_);
  grid->addWidget(title, 1, 0);

  auto* body = new QWidget(mainWidget);
  body->setObjectName("widget");
  auto* bodyGrid = new QGridLayout(body);
  bodyGrid->setHorizontalSpacing(20);
  bodyGrid->setVerticalSpacing(30);
  bodyGrid->setContentsMargins(20, 20, 20, 20);
  lblImage_ = new QLabel(body);
  lblImage_->setObjectName("lblImage");
  lblImage_->setMinimumSize(40, 40);
  lblImage_->setAlignment(Qt::AlignCenter);
  lblContent_ = new QLabel(body);
  lblContent_->setObjectName("lblContent");
  lblContent_->setWordWrap(true);
  lblContent_->setTextFormat(Qt::PlainText);
  lblContent_->setStyleSheet("font-size: 14px;color: #001a33;");
  btnCancel_ = new QPushButton(body);
  btnCancel_->setObjectName("btnCancel");
  btnCancel_->setMinimumSize(120, 40);
  btnAccept_ = new QPushButton(body);
  btnAccept_->setObjectName("btnAccept");
  btnAccept_->setMinimumSize(180, 40);
  btnAccept_->setStyleSheet("QPushButton{color:#ffffff;border-radius:4px;background-color:#0068ff;}");
  bodyGrid->addWidget(lblImage_, 1, 0, Qt::AlignTop);
  bodyGrid->addWidget(lblContent_, 1, 1, 1, 3);
  bodyGrid->addWidget(btnCancel_, 2, 2);
  bodyGrid->addWidget(btnAccept_, 2, 3);
  grid->addWidget(body, 3, 0);

  for (const ContentEntry& entry : kContent) {
    if (entry.contentId != contentTextId_) continue;
    titleTextId_ = entry.titleId;
    cancelTextId_ = entry.cancelId;
    lblImage_->setPixmap(QIcon(entry.picture).pixmap(entry.pictureSize, entry.pictureSize));
  }
  updateLanguage();

  setWindowFlags(Qt::FramelessWindowHint);
  setAttribute(Qt::WA_TranslucentBackground);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(10);
  shadow->setOffset(0, 0);
  setGraphicsEffect(shadow);

  connect(btnAccept_, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(btnExit_, &QPushButton::clicked, this, &QDialog::reject);
}

void YAskForCallTypeDialog::updateLanguage() {
  const bool english = LocalizedTextTable::language() == LocalizedTextTable::kEnglish;
  lblTittle_->setText(english ? "Notification" : QString::fromUtf8("Thông báo"));
  btnCancel_->setText(english ? "Cancel" : QString::fromUtf8("Hủy"));
  if (titleTextId_ != -1) {
    setWindowTitle(textOf(titleTextId_));
    lblTittle_->setText(textOf(titleTextId_));
  }
  if (cancelTextId_ != -1) btnCancel_->setText(textOf(cancelTextId_));
  lblContent_->setText(textOf(contentTextId_));
  btnAccept_->setText(textOf(acceptTextId_));
  adjustSize();
}

}  // namespace rora_call
