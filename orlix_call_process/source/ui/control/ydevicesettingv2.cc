#include "orlix_call_process/source/ui/control/ydevicesettingv2.h"

#include <QApplication>
#include <QComboBox>
#include <QDesktopWidget>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "orlix_call_process/source/ui/control/ydevicesettingparts.h"
#include "orlix_call_process/source/ui/control/ymicrosetting.h"
#include "orlix_call_process/source/ui/control/yspeakersetting.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"

namespace rora_call {

YDeviceSetting2::YDeviceSetting2(QWidget* parent) : QDialog(parent) {
  YCALL_LOG(kLogMain, "YDeviceSetting2::Init");
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* mainWidget = new QWidget(this);
  mainWidget->setObjectName("mainWidget");
  mainWidget->setStyleSheet("#mainWidget{background-color:#ffffff;border-radius: 4px;}");
  outer->addWidget(mainWidget);
  auto* mainLayout = new QVBoxLayout(mainWidget);
  scrollArea = new QScrollArea(mainWidget);
  scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea->setWidgetResizable(true);
  scrollArea->installEventFilter(this);
  auto* contents = new QWidget(scrollArea);
  gridLayout = new QGridLayout(contents);
  gridLayout->setObjectName("gridLayout");
  scrollArea->setWidget(contents);
  mainLayout->addWidget(scrollArea);
  auto* btnWidget = new QWidget(mainWidget);
  auto* buttons = new QHBoxLayout(btnWidget);
  buttons->setSpacing(0);
  buttons->setContentsMargins(0, 0, 10, 10);
  buttons->addStretch(1);
  btnCancel = new QPushButton(btnWidget);
  btnCancel->setMinimumSize(80, 40);
  btnCancel->setCursor(Qt::PointingHandCursor);
  btnAccept = new QPushButton(btnWidget);
  btnAccept->setMinimumSize(120, 40);
  btnAccept->setCursor(Qt::PointingHandCursor);
  buttons->addWidget(btnCancel);
  buttons->addWidget(btnAccept);
  mainLayout->addWidget(btnWidget);
  scrollArea->setFocusPolicy(Qt::StrongFocus);
  setFocusPolicy(Qt::StrongFocus);
  setWindowFlags(windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  connect(btnAccept, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::close);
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
  btnAccept->setVisible(withAccept);
  updateLanguage();
  adjustSize();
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
  const bool english = isEnglish();
  btnAccept->setText(english ? "Start call" : QString::fromUtf8("Bắt đầu gọi"));
  // Without "Start call" the one button reads "OK" in every language.
  btnCancel->setText(withAccept ? (english ? "Cancel" : QString::fromUtf8("Hủy")) : "OK");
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
  if (event->type() == QEvent::Wheel) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && widget->hasFocus() &&
        (qobject_cast<QComboBox*>(watched) || qobject_cast<QSlider*>(watched)))
      return true;
  }
  return false;
}

}  // namespace rora_call
