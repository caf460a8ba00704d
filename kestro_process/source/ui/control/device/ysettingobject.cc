/*
 * Provides what the device setting widgets share: the heading, caption and combo box rows, the
 * refill of the list and the reporting of edits. A subclass builds its rows with buildDeviceRows()
 * and then calls fillDeviceMenu(), which runs the subclass's _updateDeviceInfo(). A user's choice
 * goes from the combo box to changeSetting(), through the subclass's _changeSetting() into the
 * record, and out as saveNewSetting. The flag reportsOn separates the two paths, so that filling
 * the list is not mistaken for a choice.
 */
#include "kestro_process/source/ui/control/device/ysettingobject.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/uifont.h"
#include "orlix_call_process/source/ui/control/ydevicesettingparts.h"

// Stays outside the namespace because Q_INIT_RESOURCE declares an external function, which inside
// a namespace would be looked up under the wrong name.
static void initMeetingDeviceIcons() { Q_INIT_RESOURCE(meetingdeviceicons); }

namespace kestro_native {

namespace {
constexpr int kWidth = 400;
constexpr int kRowHeight = 35;

// %1: the interface font family.
const char* kComboStyle =
    "QComboBox {font-family: %1; font-size: 14px; border: 1px solid #e1e4ea; border-radius: 4px; "
    "padding-left: 12px; outline: 0px; color: black; background-color: rgb(255, 255, 255);}"
    "QComboBox:disabled {color: #abb4bc; background-color: #f4f5f7;}"
    "QComboBox:selected, QComboBox:on {border-color: rgb(0, 106, 255);}"
    "QComboBox::drop-down {subcontrol-origin: padding; subcontrol-position: top right; width: 35px; "
    "background: transparent;}"
    "QComboBox::down-arrow {image: url(:/icon/resources/offical/dropdown.png); width: 25px; height: 25px;}"
    "QComboBox QAbstractItemView {background-color: rgb(255, 255, 255); color: rgb(0, 0, 0); outline: none; "
    "border: 1px solid rgba(0,0,0,50); border-radius: 6px; padding: 3px; "
    "selection-background-color: rgb(230, 240, 255); selection-color: rgb(0, 0, 0);}";
}  // namespace

QString deviceText(int key) { return LanguageManager::instance().getText(key); }

YSettingObject::YSettingObject(QWidget* parent) : QWidget(parent) {
  initMeetingDeviceIcons();
  kestro_native::initKitResources();
  rora_call::initDeviceIcons();
  // The name is spelled as in the saveNewSetting signal, because Qt finds the type by that text
  // when it has to store the argument, as in a queued connection.
  qRegisterMetaType<std::shared_ptr<kestro_native::YCallDevice>>("std::shared_ptr<kestro_native::YCallDevice>");
  setFixedWidth(kWidth);
}

YSettingObject::~YSettingObject() { device.reset(); }

void YSettingObject::buildDeviceRows(QVBoxLayout* layout, const char* icon, int titleKey, int captionKey,
                                     int captionSpacing) {
  auto* heading = new QHBoxLayout();
  heading->setSpacing(5);
  heading->setContentsMargins(0, 0, 0, 0);
  headingIcon = new YSvgButton(this);
  headingIcon->setButtonSize(22, 22);
  headingIcon->setIconSize(20, 20);
  headingIcon->setBackgroundColor(Qt::transparent);
  headingIcon->setCursor(Qt::ArrowCursor);
  headingIcon->setIcon(icon);
  title = new QLabel(deviceText(titleKey), this);
  title->setTextFormat(Qt::PlainText);
  title->setStyleSheet(
      QString("QLabel {color: #001a33; font-size: 13px; font-weight: 600; font-family: %1;}").arg(kUiFontFamily));
  statusButton = new YSvgButton(this);
  statusButton->setButtonSize(16, 16);
  statusButton->setIconSize(16, 16);
  statusButton->setBackgroundColor(Qt::transparent);
  statusButton->setCursor(Qt::ArrowCursor);
  // The normal icon means devices are present and the active icon means none are;
  // showMissingState() switches between them.
  statusButton->setIcon(":/icon/resources/svg/status-active.svg");
  statusButton->setActiveIcon(":/icon/resources/svg/status-error.svg");
  heading->addWidget(headingIcon);
  heading->addWidget(title, 1);
  heading->addWidget(statusButton);
  layout->addLayout(heading);
  layout->addSpacing(captionSpacing);
  caption = new QLabel(deviceText(captionKey), this);
  caption->setStyleSheet(QString("QLabel {color: #72808e; font-size: 13px; font-family: %1;}").arg(kUiFontFamily));
  layout->addWidget(caption);
  layout->addSpacing(4);
  auto* box = new QComboBox(this);
  box->setFixedHeight(40);
  box->setStyleSheet(QString(kComboStyle).arg(kUiFontFamily));
  box->setCursor(Qt::PointingHandCursor);
  layout->addWidget(box, 1);
  attachComboBox(box);
}

void YSettingObject::attachComboBox(QComboBox* box) {
  combo = box;
  // The view's window is the popup that holds the list, so the frameless and translucent settings
  // apply to it and not to this widget.
  listWindow = combo->view()->window();
  // No drop shadow hint on Linux: the window manager draws none for popups anyway.
  listWindow->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
  listWindow->setAttribute(Qt::WA_TranslucentBackground);
  combo->installEventFilter(this);
  connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &YSettingObject::changeSetting);
}

// Clearing and filling the combo box both emit currentIndexChanged, which would reach
// changeSetting() and write a passing row into the record. Reports therefore stay off from the
// clear to the last row.
void YSettingObject::fillDeviceMenu() {
  reportsOn = false;
  if (combo) combo->clear();
  _updateDeviceInfo();
  if (combo) {
    // Every row gets its size through the model, after the subclass has added the rows; clear()
    // removes the hints with the rows, so they are set on each fill.
    QAbstractItemModel* model = combo->model();
    for (int row = 0; row < model->rowCount(); ++row)
      model->setData(model->index(row, 0), QSize(kRowHeight, kRowHeight), Qt::SizeHintRole);
  }
  reportsOn = true;
}

void YSettingObject::changeSetting() {
  if (!reportsOn) return;
  _changeSetting();
  emit saveNewSetting(device, kDeviceChanged);
}

bool YSettingObject::eventFilter(QObject* watched, QEvent* event) {
  // Swallows the wheel over the closed combo box, which would otherwise switch the device while
  // the user just scrolls past.
  if (watched == combo && event->type() == QEvent::Wheel) return true;
  return QObject::eventFilter(watched, event);
}

void YSettingObject::showMissingState(int count, int readyKey, int missingKey, int noDeviceKey) {
  if (count > 0) {
    statusButton->setInactive();
    statusButton->setToolTipId(readyKey);
    combo->setEnabled(true);
  } else {
    statusButton->setActive();
    statusButton->setToolTipId(missingKey);
    // Inside fillDeviceMenu() reports are already off and must stay off until the fill ends, so
    // the earlier value is put back instead of true. In a direct call the earlier value is
    // normally true, and it returns to that.
    const bool wasOn = reportsOn;
    reportsOn = false;
    combo->clear();
    combo->addItem(QIcon(), deviceText(noDeviceKey));
    reportsOn = wasOn;
    combo->setEnabled(false);
  }
}

}  // namespace kestro_native
