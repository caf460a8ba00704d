#include "orlix_call_process/source/ui/control/ydevicesettingv2.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QComboBox>
#include <QDesktopWidget>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QWheelEvent>

#include "orlix_call_process/source/ui/control/formtranslation.h"
#include "orlix_call_process/source/ui/control/verticalscrollbar.h"
#include "orlix_call_process/source/ui/control/ydevicesettingparts.h"
#include "orlix_call_process/source/ui/control/ymicrosetting.h"
#include "orlix_call_process/source/ui/control/yspeakersetting.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"

static void initDialogIconResources() { Q_INIT_RESOURCE(deviceicons); }

namespace rora_call {

namespace {

const char kMainStyle[] =
    "#mainWidget{background-color:#ffffff;border-radius: 4px;}\n"
    "QScrollBar:vertical{\n  background:#ffffff;\n  margin:0px;\n  width:8px;\n}\n"
    "QScrollBar::handle:vertical{\n  background-color:#cacdd2;\n  border-radius:2px;\n  min-height:20px;\n"
    "  max-height:25px;\n  margin:0px;\n}\n"
    "QScrollBar::handle:vertical:hover{\n  background-color:palette(highlight);\n}\n"
    "QScrollBar::add-line:vertical{\n  background:none;\n  height:0px;\n  subcontrol-position:right;\n"
    "  subcontrol-origin:margin;\n}\n"
    "QScrollBar::sub-line:vertical{\n  background:none;\n  height:0px;\n  subcontrol-position:left;\n"
    "  subcontrol-origin:margin;\n}";
const char kExitStyle[] =
    "image: url(:/icon/resources/offical/close_gray.png);\nbackground-color:#ffffff;border-radius: 4px;";
const char kTitleStyle[] =
    "font-family: Roboto;font-size: 16px;color: #001a33;font-weight:500;margin-left:20px;";
const char kGradientStyle[] =
    "#gradientWidget{background: qlineargradient(x1 : 0 y1 : 0, x2 : 0 y2 : 1, stop : 0 rgba(0,0,0,0), "
    "stop : 1 rgba(0,0,0,100));}";
const char kScrollAreaStyle[] = "#scrollArea{\nborder-top: 1px solid #f0f1f4;\nborder-bottom: 1px solid #f0f1f4;\n}";
const char kContentsStyle[] = "#scrollAreaWidgetContents{background-color:#ffffff;}";
const char kCancelButtonStyle[] =
    "font-family: Roboto;font-size: 14px;font-weight: bold;color: #051c3c; border-radius: 4px; "
    "background-color: rgba(0, 26, 51, 0.1);padding:10px;";
const char kAcceptButtonStyle[] =
    "QPushButton{font-family: Roboto;font-size: 14px;font-weight: bold;color: #ffffff; border-radius: 4px; "
    "background-color: #0068ff;}\n\n"
    "QPushButton::disabled{font-family: Roboto;font-size: 14px;font-weight: bold;color:rgba(255,255,255,125); "
    "border-radius: 4px; background-color: #cde0ff;}";

void setDialogButtonLook(QPushButton* button, const char* name, int minimumWidth, const char* style) {
  QFont font;
  font.setFamily("Roboto");
  font.setWeight(75);
  button->setObjectName(name);
  button->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  button->setMinimumSize(minimumWidth, 40);
  button->setFont(font);
  button->setCursor(Qt::PointingHandCursor);
  button->setLayoutDirection(Qt::LeftToRight);
  button->setStyleSheet(style);
  button->setAutoDefault(true);
}

}  // namespace

YDeviceSetting2::YDeviceSetting2(QWidget* parent) : QDialog(parent) {
  YCALL_LOG(kLogMain, "YDeviceSetting2::Init");
  initDialogIconResources();
  if (objectName().isEmpty()) setObjectName("YDeviceSetting2");
  resize(448, 550);
  setMinimumSize(448, 550);
  setMaximumSize(450, 550);
  auto* gridLayout_2 = new QGridLayout(this);
  gridLayout_2->setObjectName("gridLayout_2");
  gridLayout_2->setSpacing(0);
  gridLayout_2->setContentsMargins(0, 0, 0, 0);
  mainWidget = new QWidget(this);
  mainWidget->setObjectName("mainWidget");
  mainWidget->setMinimumSize(448, 544);
  mainWidget->setStyleSheet(kMainStyle);
  gridLayout_2->addWidget(mainWidget, 0, 0);
  auto* gridLayout_3 = new QGridLayout(mainWidget);
  gridLayout_3->setObjectName("gridLayout_3");
  gridLayout_3->setSpacing(0);
  gridLayout_3->setContentsMargins(0, 0, 0, 0);
  auto* mainLayout = new QGridLayout();
  mainLayout->setObjectName("mainLayout");
  mainLayout->setHorizontalSpacing(0);
  mainLayout->setVerticalSpacing(8);
  {
    int left = 0, top = 0, right = 0, bottom = 0;
    mainLayout->getContentsMargins(&left, &top, &right, &bottom);
    mainLayout->setContentsMargins(left, top, 0, bottom);
  }
  gridLayout_3->addLayout(mainLayout, 0, 0);

  btnExit = new QPushButton(mainWidget);
  btnExit->setObjectName("btnExit");
  btnExit->setFixedSize(50, 50);
  btnExit->setStyleSheet(kExitStyle);
  btnExit->setIconSize(QSize(24, 24));
  mainLayout->addWidget(btnExit, 1, 7);

  lblTittle = new QLabel(mainWidget);
  lblTittle->setObjectName("lblTittle");
  lblTittle->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
  lblTittle->setMinimumSize(360, 50);
  lblTittle->setMaximumHeight(50);
  {
    QFont font;
    font.setFamily("Roboto");
    font.setWeight(62);
    lblTittle->setFont(font);
  }
  lblTittle->setStyleSheet(kTitleStyle);
  lblTittle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  lblTittle->setWordWrap(false);
  mainLayout->addWidget(lblTittle, 1, 3, 1, 3);

  // The gradient shares the scroll area's cell, under it.
  gradientWidget = new QWidget(mainWidget);
  gradientWidget->setObjectName("gradientWidget");
  gradientWidget->setMinimumHeight(80);
  gradientWidget->setStyleSheet(kGradientStyle);
  mainLayout->addWidget(gradientWidget, 2, 3, 1, 5, Qt::AlignBottom);

  scrollArea = new QScrollArea(mainWidget);
  scrollArea->setObjectName("scrollArea");
  scrollArea->viewport()->setCursor(Qt::ArrowCursor);
  scrollArea->setStyleSheet(kScrollAreaStyle);
  scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea->setWidgetResizable(true);
  scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  auto* contents = new QWidget();
  contents->setObjectName("scrollAreaWidgetContents");
  contents->setGeometry(0, 0, 444, 400);
  contents->setMinimumSize(0, 0);
  contents->setStyleSheet(kContentsStyle);
  gridLayout = new QGridLayout(contents);
  gridLayout->setObjectName("gridLayout");
  gridLayout->setSpacing(0);
  gridLayout->setContentsMargins(0, 10, 0, 0);
  scrollArea->setWidget(contents);
  mainLayout->addWidget(scrollArea, 2, 3, 1, 5);

  auto* btnWidget = new QWidget(mainWidget);
  btnWidget->setObjectName("btnWidget");
  btnWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  btnWidget->setMinimumSize(240, 80);
  btnWidget->setStyleSheet("margin-right:10px");
  auto* horizontalLayout = new QHBoxLayout(btnWidget);
  horizontalLayout->setObjectName("horizontalLayout");
  horizontalLayout->setSpacing(0);
  horizontalLayout->setContentsMargins(0, 0, 10, 10);
  btnCancel = new QPushButton(btnWidget);
  setDialogButtonLook(btnCancel, "btnCancel", 80, kCancelButtonStyle);
  horizontalLayout->addWidget(btnCancel, 0, Qt::AlignRight);
  btnAccept = new QPushButton(btnWidget);
  setDialogButtonLook(btnAccept, "btnAccept", 120, kAcceptButtonStyle);
  horizontalLayout->addWidget(btnAccept);
  mainLayout->addWidget(btnWidget, 3, 4, 1, 4);
  setFormTexts();

  scrollArea->installEventFilter(this);
  scrollBar = new VerticalScrollbar(scrollArea, scrollArea->verticalScrollBar());
  scrollBar->setMinimumHandle(40);
  scrollBar->setRightMargin(4);
  scrollBar->setBarWidth(8);
  scrollBar->setTransparent(true);

  scrollArea->setFocusPolicy(Qt::StrongFocus);
  setFocusPolicy(Qt::StrongFocus);
  lblTittle->hide();
  btnExit->hide();
  gradientWidget->setAttribute(Qt::WA_TransparentForMouseEvents);
  setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  connect(btnAccept, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::close);
}

void YDeviceSetting2::setFormTexts() {
  setWindowTitle(QCoreApplication::translate("YDeviceSetting2", "Tình trạng thiết bị"));
  btnExit->setText(QString());
  lblTittle->setText(QCoreApplication::translate("YDeviceSetting2", "Kiểm tra thiết bị cho cuộc gọi"));
  btnCancel->setText(QCoreApplication::translate("YDeviceSetting2", "Hủy"));
  btnAccept->setText(QCoreApplication::translate("YDeviceSetting2", "Bắt đầu gọi"));
}

YDeviceSetting2* YDeviceSetting2::instance() {
  static QPointer<YDeviceSetting2> dialog;
  if (!dialog) dialog = new YDeviceSetting2(nullptr);
  return dialog;
}

YDeviceSetting2::~YDeviceSetting2() {
  YCALL_LOG(kLogMain, "YDeviceSetting2::Destroy");
  dropConnections();
}

void YDeviceSetting2::dropConnections() {
  for (const auto& connection : connections) disconnect(connection);
  connections.clear();
}

void YDeviceSetting2::host(YSettingObject* widget) {
  if (!widget) return;
  widget->disableFloatMode(this);
  widget->show();
}

void YDeviceSetting2::showSettings(YSettingObject* camera, YMicroSetting* micro,
                                   YSpeakerSetting* speaker, bool accept, bool withCamera,
                                   QWidget* anchor) {
  dropConnections();
  setParent(nullptr, windowFlags());
  close();
  showCamera = withCamera && camera;
  withAccept = accept;
  // Widgets of an earlier fill that are not hosted again leave the rows.
  for (QWidget* old : rows())
    if (old != camera && old != micro && old != speaker) gridLayout->removeWidget(old);
  cameraSetting = showCamera ? camera : nullptr;
  if (showCamera) host(cameraSetting);
  microSetting = micro;
  host(microSetting);
  speakerSetting = speaker;
  host(speakerSetting);
  reArrange();
  // Shown again for a check before a call: the one dialog serves every fill, so a fill without
  // "Start call" must not hide it for the next check.
  btnAccept->setVisible(withAccept);
  updateLanguage();
  if (anchor) {
    const QRect g = anchor->geometry();
    move(g.x() + (g.width() - width()) / 2, g.y());
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->geometry().center() - rect().center());
  }
}

std::vector<QWidget*> YDeviceSetting2::rows() const {
  std::vector<QWidget*> out;
  for (int row = 0; row < gridLayout->rowCount(); ++row)
    if (QLayoutItem* item = gridLayout->itemAtPosition(row, 0))
      if (item->widget()) out.push_back(item->widget());
  return out;
}

void YDeviceSetting2::reArrange() {
  if (!microSetting || !microSetting->deviceRecord()) return;
  const auto record = microSetting->deviceRecord();
  struct Entry { YSettingObject* widget; bool problem; };
  std::vector<Entry> all;
  all.push_back({microSetting, microSetting->countDevice() == 0 || record->micUnusable});
  if (speakerSetting)
    all.push_back({speakerSetting, speakerSetting->countDevice() == 0 || record->speakerUnusable});
  if (showCamera && cameraSetting)
    all.push_back({cameraSetting, cameraSetting->countDevice() == 0 || record->cameraUnusable});
  std::vector<YSettingObject*> order;
  for (const auto& e : all)
    if (e.problem) order.push_back(e.widget);
  if (!order.empty()) {
    for (const auto& e : all)
      if (!e.problem) order.push_back(e.widget);
  } else {
    if (showCamera && cameraSetting) order.push_back(cameraSetting);
    order.push_back(microSetting);
    if (speakerSetting) order.push_back(speakerSetting);
  }
  for (YSettingObject* w : order) gridLayout->removeWidget(w);
  for (size_t i = 0; i < order.size(); ++i) gridLayout->addWidget(order[i], static_cast<int>(i), 0);
}

void YDeviceSetting2::updateLanguage() {
  retranslateForm([this] { setFormTexts(); });
  // Without "Start call" the one button reads "OK" in every language.
  if (!withAccept) btnCancel->setText("OK");
  if (cameraSetting && showCamera) cameraSetting->updateLanguage();
  if (microSetting) microSetting->updateLanguage();
  if (speakerSetting) speakerSetting->updateLanguage();
  setWindowTitle(localizedText(149));
  updateAcceptButton();
}

void YDeviceSetting2::updateAcceptButton() {
  if (!withAccept) return;
  if (microSetting && speakerSetting && microSetting->countDevice() != 0 &&
      speakerSetting->countDevice() != 0) {
    btnAccept->setEnabled(true);
    btnAccept->setToolTip(QString());
  } else {
    diableAcceptButton(true);
  }
}

void YDeviceSetting2::diableAcceptButton(bool disable) {
  btnAccept->setEnabled(!disable);
  btnAccept->setToolTip(disable ? localizedText(130) : QString());
}

void YDeviceSetting2::disconnectAll() {
  dropConnections();
  setParent(nullptr, windowFlags());
  close();
}

bool YDeviceSetting2::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scrollArea && event->type() == QEvent::Resize) scrollBar->setRightMargin(4);
  if (event->type() == QEvent::Wheel) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->hasFocus() &&
        (qobject_cast<QComboBox*>(watched) || qobject_cast<QSlider*>(watched)))
      return true;
  }
  return false;
}

}  // namespace rora_call
