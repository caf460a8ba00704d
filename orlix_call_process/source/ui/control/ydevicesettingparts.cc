#include "orlix_call_process/source/ui/control/ydevicesettingparts.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QSignalBlocker>

#include "orlix_call_process/source/ui/control/ymenusetting.h"
#include "orlix_call_process/source/ui/control/ymicrosetting.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"

static void initDeviceIconResources() { Q_INIT_RESOURCE(deviceicons); }

namespace rora_call {

void initDeviceIcons() {
  static const bool done = (initDeviceIconResources(), true);
  (void)done;
}

QString localizedText(int id) { return QString::fromStdWString(LocalizedTextTable::text(id)); }

bool isEnglish() { return LocalizedTextTable::language() == LocalizedTextTable::kEnglish; }

namespace {
QProgressBar* levelBar(QWidget* parent, const char* chunkColour, bool fixedHeight) {
  auto* bar = new QProgressBar(parent);
  if (fixedHeight) {
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    bar->setMinimumSize(220, 11);
    bar->setMaximumSize(400, 11);
  }
  bar->setOrientation(Qt::Horizontal);
  bar->setRange(0, 100);
  bar->setAlignment(Qt::AlignCenter);
  bar->setTextVisible(false);
  bar->setFormat(QString());
  bar->setStyleSheet(QString("QProgressBar:horizontal {border: 0px solid transparent; background: transparent;}"
                             "QProgressBar::chunk:horizontal {background: %1; margin-right: 10px; width: 10px; "
                             "border-radius: 5px;}")
                         .arg(chunkColour));
  return bar;
}
}  // namespace

YLevelMeter makeLevelMeter(QWidget* parent, const char* rowStyle, bool fixedBarHeight) {
  YLevelMeter meter;
  meter.row = new QWidget(parent);
  meter.row->setStyleSheet(rowStyle);
  auto* row = new QHBoxLayout(meter.row);
  const QMargins m = row->contentsMargins();
  row->setContentsMargins(11, m.top(), 11, m.bottom());
  auto* stack = new QGridLayout();
  row->addLayout(stack);
  meter.background = levelBar(meter.row, "rgb(220, 220, 220)", fixedBarHeight);
  meter.background->setValue(100);
  meter.level = levelBar(meter.row, "rgb(98, 164, 251)", fixedBarHeight);
  meter.level->setValue(0);
  stack->addWidget(meter.background, 0, 0);
  stack->addWidget(meter.level, 0, 0);
  return meter;
}

void showMicLevel(QProgressBar* level, QPropertyAnimation* fall, int target) {
  const int current = level->value();
  fall->stop();  // a rise never waits for a fall still running
  if (target >= current) {
    level->setValue(target);
    return;
  }
  fall->setDuration(150);
  fall->setStartValue(current);
  fall->setEndValue(target);
  fall->setEasingCurve(QEasingCurve::InBounce);
  fall->start();
}

QWidget* makeBottomLine(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setEnabled(false);
  line->setFixedHeight(4);
  line->setStyleSheet("background-color:#f4f5f7;\nborder-style:inset;");
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

QWidget* makeTitleRow(QWidget* parent, QWidget* owner) {
  auto* row = new QWidget(parent);
  row->setMaximumHeight(35);
  auto* layout = new QHBoxLayout(row);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* title = new QLabel(row);
  title->setObjectName("lblTittle");
  title->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
  title->setMinimumHeight(38);
  QFont titleFont("Segoe UI Semibold");
  titleFont.setWeight(75);
  titleFont.setItalic(false);
  title->setFont(titleFont);
  title->setLayoutDirection(Qt::LeftToRight);
  title->setStyleSheet(
      "background-color: white; color:rgb(0, 0, 0);  font-family: Segoe UI Semibold; font-size: 16px; "
      "font-weight: 600; font-stretch: normal; font-style: normal; line-height: normal; letter-spacing: normal;");
  title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  title->setWordWrap(false);
  title->setIndent(0);
  auto* exit = new QPushButton(row);
  exit->setObjectName("btnExit");
  exit->setFixedSize(22, 22);
  exit->setCursor(Qt::PointingHandCursor);
  exit->setStyleSheet(
      "QPushButton{background-color: #ffffff;border: solid 0.5px #ffffff;}\n"
      "QPushButton:hover{background-color: #dddddd;border: solid 0.5px #ffffff;}");
  exit->setIcon(QIcon(":/icon/resources/offical/ic-misc-close.png"));
  exit->setIconSize(QSize(12, 12));
  exit->setFlat(true);
  QObject::connect(exit, &QPushButton::clicked, owner, [owner] { owner->close(); });
  layout->addWidget(title);
  layout->addWidget(exit);
  return row;
}

void setTitleRowText(QWidget* titleRow, bool english) {
  if (auto* title = titleRow->findChild<QLabel*>("lblTittle"))
    title->setText(english ? "Device Status" : QString::fromUtf8("Tình trạng thiết bị"));
}

YDeviceStatusRow makeStatusRow(QWidget* parent, const char* icon) {
  YDeviceStatusRow row;
  row.widgetStatus = new QWidget(parent);
  row.widgetStatus->setObjectName("widgetStatus");
  row.widgetStatus->setMaximumHeight(35);
  row.widgetStatus->setStyleSheet(kStatusGoodStyle);
  auto* layout = new QHBoxLayout(row.widgetStatus);
  layout->setSpacing(5);
  layout->setContentsMargins(11, 0, 11, 0);
  auto* btnIcon = new QPushButton(row.widgetStatus);
  btnIcon->setMaximumSize(20, 20);
  btnIcon->setStyleSheet(QString("image: url(%1);\nbackground-color:transparent;border-radius:5px;")
                             .arg(icon));
  row.title = new QLabel(row.widgetStatus);
  row.title->setFixedHeight(36);
  row.title->setStyleSheet("font-family:Roboto;font-size: 14px;color: #001a33;");
  row.title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  row.title->setTextFormat(Qt::RichText);
  row.title->setOpenExternalLinks(true);
  row.status = new QLabel(row.widgetStatus);
  row.status->setFixedSize(30, 30);
  row.status->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  layout->addWidget(btnIcon);
  layout->addWidget(row.title);
  layout->addWidget(row.status);
  return row;
}

QComboBox* makeDeviceCombo(QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setMinimumSize(260, 40);
  combo->setMaximumSize(400, 40);
  combo->setCursor(Qt::PointingHandCursor);
  combo->setFocusPolicy(Qt::ClickFocus);
  return combo;
}

void hideLayoutWidgets(QLayout* layout) {
  for (int i = 0; i < layout->count(); ++i)
    if (QWidget* widget = layout->itemAt(i)->widget()) widget->hide();
}

YMenuSetting* makeDeviceMenu(QWidget* parent) {
  auto* menu = new YMenuSetting(parent);
  menu->setObjectName("widgetMenu");
  menu->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  menu->setStyleSheet(kStatusGoodStyle);
  menu->hide();
  return menu;
}

YAudioDeviceList fillAudioCombo(QComboBox* combo, const QString& defaultText,
                                const std::shared_ptr<YAudioDevice>& chosen,
                                const YAudioDeviceList& all, bool autoChoice) {
  YAudioDeviceList devices;
  if (all.empty() || !chosen) return devices;
  combo->addItem(defaultText);
  combo->addItem(QString::fromStdString(chosen->name));
  devices.push_back(chosen);
  for (const auto& entry : all) {
    if (!entry || entry->guid == chosen->guid) continue;
    combo->addItem(QString::fromStdString(entry->name));
    devices.push_back(entry);
  }
  combo->setCurrentIndex(autoChoice ? 0 : 1);
  return devices;
}

bool sameCamera(const YVideoDevice& a, const YVideoDevice& b) { return a.id == b.id && a.name == b.name; }

YVideoDeviceList fillCameraCombo(QComboBox* combo, const std::shared_ptr<YVideoDevice>& chosen,
                                 const YVideoDeviceList& all) {
  YVideoDeviceList devices;
  if (all.empty() || !chosen) return devices;
  combo->addItem(QString::fromStdString(chosen->name));
  devices.push_back(chosen);
  for (const auto& camera : all) {
    if (!camera || sameCamera(*camera, *chosen)) continue;
    combo->addItem(QString::fromStdString(camera->name));
    devices.push_back(camera);
  }
  return devices;
}

std::shared_ptr<YAudioDevice> audioComboChoice(const QComboBox* combo,
                                               const YAudioDeviceList& devices) {
  const int row = combo->currentIndex();
  if (row >= 1 && row <= static_cast<int>(devices.size())) return devices[row - 1];
  return nullptr;
}

std::shared_ptr<YAudioDevice> audioMenuChoice(int index, const YAudioDeviceList& devices) {
  if (index >= 0 && index < static_cast<int>(devices.size())) return devices[index];
  return nullptr;
}

void showAudioMissingState(YDeviceStatusRow& row, QComboBox* combo, QWidget* slider,
                           QWidget* deviceZone, int count, bool unusable,
                           const YMissingTexts& texts) {
  if (count <= 0) {
    row.show(localizedText(texts.missing), false);
    {
      const QSignalBlocker quiet(combo);
      combo->clear();
      combo->addItem(localizedText(texts.noDevice));
    }
    combo->setEnabled(false);
    slider->setEnabled(false);
    deviceZone->hide();
  } else {
    row.show(localizedText(unusable ? texts.unusable : texts.good), !unusable);
    combo->setEnabled(true);
    slider->setEnabled(true);
    deviceZone->show();
  }
}

}  // namespace rora_call
