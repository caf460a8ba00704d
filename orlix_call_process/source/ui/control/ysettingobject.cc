/*
 * Runs a settings panel that floats beside an anchor widget, lists its choices in a combo box or a
 * menu, and fades away when the user leaves it. fillDeviceMenu() rebuilds the list through
 * _updateDeviceInfo(), and a pick ends in _changeSetting(). The floatMode flag gates placement,
 * leave checks and fades, so a panel embedded in a host or fixed in place ignores them. Leaving
 * starts checkTimer, checkStillOut() looks at the cursor, and fadeOut() hides the panel and cuts
 * its owners' connections.
 */
#include "orlix_call_process/source/ui/control/ysettingobject.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCursor>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QMetaMethod>
#include <QPropertyAnimation>
#include <QStandardItemModel>
#include <QTimer>

#include "orlix_call_process/source/ui/control/yactionitem.h"
#include "orlix_call_process/source/ui/control/ybutton.h"
#include "orlix_call_process/source/ui/control/ymenusetting.h"
#include "orlix_call_process/source/ui/control/ydevicesettingparts.h"

namespace rora_call {

namespace {
constexpr int kFadeMs = 200;
// Interval between checks of whether the cursor is still away.
constexpr int kStillOutMs = 1000;
constexpr int kRowHeight = 35;
constexpr int kMenuRowHeight = 30;
constexpr int kMenuWidth = 310;
constexpr int kMenuRowSpacing = 15;

// A self-deleting opacity animation on a new effect of `widget`; the caller starts it. The effect
// owns it, so an animation cut short (the next fade replaces the effect, or the widget goes) goes too.
QPropertyAnimation* fadeAnimation(QWidget* widget, double from, double to) {
  auto* effect = new QGraphicsOpacityEffect(widget);
  widget->setGraphicsEffect(effect);
  auto* animation = new QPropertyAnimation(effect, "opacity", effect);
  animation->setDuration(kFadeMs);
  animation->setStartValue(from);
  animation->setEndValue(to);
  // OutBack overshoots its end value before settling. The effect clamps opacity to the range 0 to
  // 1, so the overshoot is not visible.
  animation->setEasingCurve(QEasingCurve::OutBack);
  return animation;
}

// A null or hidden widget counts as not containing the cursor, so callers can pass optional
// widgets directly.
bool containsCursor(const QWidget* widget, const QPoint& global) {
  if (!widget || !widget->isVisible()) return false;
  return widget->rect().contains(widget->mapFromGlobal(global));
}
}  // namespace

QIcon chosenRowIcon() { return QIcon(":/icon/resources/offical/choosing.png"); }

// Returns the top-left corner for a panel of the given size, where c is the anchor's centre and a
// its width. Positions 0 to 2 place the panel above the anchor with its lower edge 44 pixels over
// the centre, and 3 to 5 place it 45 pixels below the centre. With c (500, 400), a 40 and a panel
// of 310 by 200, position 0 gives (461, 156) and position 4 gives (345, 445). Another value
// returns c itself.
QPoint settingAnchorPoint(QPoint c, int a, QSize size, int anchorPosition) {
  const int w = size.width();
  const int h = size.height();
  switch (anchorPosition) {
    case 0: return {c.x() - (a - 1), c.y() - (h + 44)};
    case 1: return {c.x() - (w - 1 - w / 2), c.y() - (h + 44)};
    case 2: return {c.x() - (w - 1 - a), c.y() - (h + 44)};
    case 3: return {c.x() - (w - a), c.y() + 45};
    case 4: return {c.x() - w / 2, c.y() + 45};
    case 5: return {c.x() - a, c.y() + 45};
    default: return c;
  }
}

YSettingObject::YSettingObject(QWidget* parent) : QWidget(parent) {
  initDeviceIcons();
  // Registration under this exact name lets the pointer type travel through queued connections.
  qRegisterMetaType<YCallDevice::Ptr>("rora_call::YCallDevice::Ptr");
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_MouseTracking);
  setFocusPolicy(Qt::StrongFocus);
  setFocus(Qt::OtherFocusReason);
  // The timer has a Qt parent as well as a shared_ptr. The member is released before QWidget
  // deletes its children, so the timer is deleted once, provided nobody else keeps a copy of the
  // shared_ptr.
  checkTimer = std::make_shared<QTimer>(this);
  connect(checkTimer.get(), &QTimer::timeout, this, &YSettingObject::checkStillOut);
  if (parent) {
    // Owners without these signals get no connection.
    const QMetaObject* meta = parent->metaObject();
    if (meta->indexOfSignal("mousePressSignal(QPoint)") >= 0)
      connect(parent, SIGNAL(mousePressSignal(QPoint)), this, SLOT(checkMousePress(QPoint)));
    if (meta->indexOfSignal("closeWindowSignal()") >= 0)
      connect(parent, SIGNAL(closeWindowSignal()), this, SLOT(close()));
  }
}

YSettingObject::~YSettingObject() {
  // The timer is a child of this widget; stop it before the children go.
  if (checkTimer) checkTimer->stop();
  // Puts the button back to checked, as fadeOut() does, when the panel is destroyed without fading
  // out first.
  if (anchorButton) anchorButton->setChecked(true);
  chosenIndex = -1;
  anchorButton = nullptr;
  attachedChild = nullptr;
  container = nullptr;
  device.reset();
}

// Call it once per combo box: a second call with the same one would connect changeSetting() twice,
// and each pick would then be applied twice.
void YSettingObject::setDeviceComboBox(QComboBox* combo) {
  deviceCombo = combo;
  if (!combo) return;
  combo->setMinimumWidth(275);
  combo->setMaximumWidth(350);
  // The drop-down list lives in a window of its own. It is kept so that checkStillOut() can treat
  // a cursor over the list as still inside.
  comboPopup = combo->view()->window();
  comboPopup->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                             Qt::NoDropShadowWindowHint);
  comboPopup->setAttribute(Qt::WA_TranslucentBackground);
  combo->installEventFilter(this);
  connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &YSettingObject::changeSetting);
}

// Turns the panel into a separate tool window and places it beside the anchor. Changing the flags
// hides the widget, so show() must follow. The call can be repeated: the hover connection is
// unique, and Qt does not install the same filter twice.
void YSettingObject::showFloating(QWidget* anchorWidget, int position) {
  if (!floatMode) return;
  anchor = anchorWidget;
  anchorPosition = position;
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
  show();
  moveToAnchor();
  if (auto* button = qobject_cast<YButton*>(anchorWidget))
    connect(button, &YButton::hoverOut, this, &YSettingObject::timerOutCount, Qt::UniqueConnection);
  if (parentWidget()) parentWidget()->installEventFilter(this);
}

// Embeds this panel in the host's layout, after which only the host floats and moves. If the host
// has no layout, this panel keeps floating.
void YSettingObject::attachTo(YSettingObject* host) {
  if (!host) return;
  container = host;
  if (QLayout* layout = host->layout()) {
    layout->addWidget(this);
    host->attachedChild = this;
    floatMode = false;
    // Queued so that the host is moved after its layout has taken in the new child.
    QMetaObject::invokeMethod(host, [host] { host->moveToAnchor(); }, Qt::QueuedConnection);
  }
}

// Rebuilds the list along one of three routes: the menu, no list widget at all, or the combo box.
// Each route calls _updateDeviceInfo() to supply the content.
void YSettingObject::fillDeviceMenu() {
  if (menuMode && menu) {
    menu->clearItems();
    _updateDeviceInfo();
    // The sizes settle once the new rows are laid out.
    QPointer<YSettingObject> self(this), child(attachedChild), host(container);
    QMetaObject::invokeMethod(
        this,
        [self, child, host] {
          if (child) child->adjustSize();
          if (self) self->adjustSize();
          if (host) host->adjustSize();
          if (host) {
            host->moveToAnchor();
          } else if (self) {
            self->moveToAnchor();
          }
        },
        Qt::QueuedConnection);
    return;
  }
  if (!deviceCombo) {
    _updateDeviceInfo();
    return;
  }
  // Clearing and refilling the combo box emits currentIndexChanged. While ready is false,
  // changeSetting() ignores those signals, so a rebuild is not taken for a user's choice.
  ready = false;
  deviceCombo->clear();
  _updateDeviceInfo();
  QAbstractItemModel* model = deviceCombo->model();
  for (int row = 0; row < model->rowCount(); ++row)
    model->setData(model->index(row, 0), QSize(kRowHeight, kRowHeight), Qt::SizeHintRole);
  ready = true;
}

// Switches from the combo box to a menu. menuMode and menu must be set before fillDeviceMenu(),
// which chooses its route by them. In this mode the panel no longer closes because the cursor has
// left it.
void YSettingObject::enterMenuMode(YMenuSetting* menuWidget) {
  menuMode = true;
  if (deviceCombo) deviceCombo->hide();
  menu = menuWidget;
  if (menu) {
    menu->setEmbedded();
    menu->setItemHeight(kMenuRowHeight);
    menu->setExtraHeight(0);
  }
  setFixedWidth(kMenuWidth);
  QMetaObject::invokeMethod(this, [this] { moveToAnchor(); }, Qt::QueuedConnection);
  fillDeviceMenu();
}

// Requires a menu. A negative choice gives a row that does nothing when pressed; otherwise the
// number is passed to chooseMenuRow().
YActionItem* YSettingObject::addMenuRow(const QIcon& icon, int textId, int choice) {
  auto* row = new YActionItem(icon, textId, menu, kMenuRowSpacing);
  if (choice >= 0) connect(row, &YActionItem::mousePressItem, this, [this, choice] { chooseMenuRow(choice); });
  menu->addItem(row);
  return row;
}

YActionItem* YSettingObject::addMenuRow(const QIcon& icon, const std::string& text, int choice) {
  auto* row = new YActionItem(icon, text, menu, kMenuRowSpacing);
  if (choice >= 0) connect(row, &YActionItem::mousePressItem, this, [this, choice] { chooseMenuRow(choice); });
  menu->addItem(row);
  return row;
}

void YSettingObject::addMenuHeader(const char* icon, int textId) {
  auto* row = new YActionItem(QIcon(icon), textId, menu, kMenuRowSpacing);
  row->setAsHeader();
  menu->addItem(row);
}

void YSettingObject::addDisabledMenuRow(int textId) {
  auto* row = new YActionItem(QIcon(), textId, menu, kMenuRowSpacing);
  row->setDisabled(true);
  menu->addItem(row);
}

// Fills the menu and returns the devices in row order, so a choice i below the list's size means
// listed[i] and a choice equal to the size means the default row. With no devices, or no chosen
// one, the returned list is empty.
YAudioDeviceList YSettingObject::fillAudioMenu(const char* headerIcon, int headerText,
                                               int noDeviceText, int defaultText,
                                               const std::shared_ptr<YAudioDevice>& chosen,
                                               const YAudioDeviceList& all, bool autoChoice) {
  YAudioDeviceList listed;
  // A rebuilt list has no choice until the device in use is found in it.
  chosenIndex = -1;
  addMenuHeader(headerIcon, headerText);
  if (all.empty()) {
    addDisabledMenuRow(noDeviceText);
    return listed;
  }
  if (!chosen) return listed;
  for (const auto& entry : all) {
    if (!entry) continue;
    // The index counts listed devices, not source entries, because null entries are skipped. From
    // A, null, B, device A gets 0, B gets 1 and the default row gets 2.
    const int i = static_cast<int>(listed.size());
    // With the automatic choice on, no device is marked, even if its guid matches; the default row
    // carries the mark instead.
    const bool inUse = !autoChoice && entry->guid == chosen->guid;
    addMenuRow(inUse ? chosenRowIcon() : QIcon(), entry->name, i);
    if (inUse) chosenIndex = i;
    listed.push_back(entry);
  }
  const int n = static_cast<int>(listed.size());
  addMenuRow(autoChoice ? chosenRowIcon() : QIcon(), defaultText, n);
  // The checked default row is the choice, so pressing it again changes nothing.
  if (autoChoice) chosenIndex = n;
  return listed;
}

// Pressing the current row returns early, so the setting is not applied again. chosenIndex is
// updated first, so it already holds the new row when _changeSetting() runs.
void YSettingObject::chooseMenuRow(int index) {
  if (index == chosenIndex) return;
  chosenIndex = index;
  _changeSetting();
  if (menu) menu->setCheckedIcon(index, chosenRowIcon());
}

// Does nothing without an anchor or outside float mode, so the queued and event-driven callers
// need no checks of their own.
void YSettingObject::moveToAnchor() {
  if (!floatMode || !anchor) return;
  const QPoint centre = anchor->mapToGlobal(anchor->rect().center());
  move(settingAnchorPoint(centre, anchor->width(), size(), anchorPosition));
}

bool YSettingObject::hasFocusInside() const {
  return hasFocus() || (deviceCombo && deviceCombo->hasFocus());
}

// Fixes the panel in place for good: nothing here turns floatMode back on. The fixed width of 400
// replaces the combo box's earlier range of 275 to 350.
void YSettingObject::disableFloatMode(QObject* filter) {
  floatMode = false;
  setFixedWidth(435);
  if (deviceCombo) {
    deviceCombo->setFixedWidth(400);
    // Qt calls the most recently installed filter first, so this one sees the combo box's events
    // before the panel does.
    if (filter) deviceCombo->installEventFilter(filter);
  }
}

void YSettingObject::changeSetting() {
  if (ready) _changeSetting();
}

// Starts the countdown when the cursor leaves the anchor button. The timer repeats, so the check
// runs every second until it is stopped.
void YSettingObject::timerOutCount() {
  if (menuMode || !floatMode) return;
  checkTimer->setInterval(kStillOutMs);
  checkTimer->start();
}

void YSettingObject::checkStillOut() {
  if (!floatMode || !isVisible()) return;
  const QPoint cursor = QCursor::pos();
  // The drop-down list, the panel and the anchor all count as inside. Returning without stopping
  // the timer means the check is made again a second later.
  if (containsCursor(comboPopup, cursor) || containsCursor(this, cursor) ||
      containsCursor(anchor, cursor))
    return;
  checkTimer->stop();
  fadeOut();
}

// The position arrives in the parent's coordinates, or is taken as global when there is no parent.
// Unlike the cursor check, this also closes the panel in menu mode.
void YSettingObject::checkMousePress(QPoint pos) {
  if (!floatMode) return;
  QWidget* owner = parentWidget();
  const QPoint global = owner ? owner->mapToGlobal(pos) : pos;
  if (!rect().contains(mapFromGlobal(global))) {
    checkTimer->stop();
    fadeOut();
  }
}

void YSettingObject::fadeIn() {
  if (!floatMode) return;
  show();
  QPropertyAnimation* animation = fadeAnimation(this, 0.0, 1.0);
  connect(animation, &QPropertyAnimation::finished, this, [this] {
    emit finishedFadeIn();
    // A fade-in that replaces a running fade-out deletes that animation before it can finish, so
    // its handler never clears the flag. It is cleared here; otherwise fadeOut() would return
    // early from then on.
    fadingOut = false;
  });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
  show();
}

// Hides the panel after a fade. The fadingOut flag keeps a second trigger, such as a press during
// the fade, from restarting it.
void YSettingObject::fadeOut() {
  if (!floatMode || fadingOut) return;
  if (anchorButton && !anchorButton->isChecked()) anchorButton->setChecked(true);
  // Cleared so that the destructor does not touch the button again.
  anchorButton = nullptr;
  fadingOut = true;
  emit startFadeOut();
  if (comboPopup) comboPopup->hide();
  QPropertyAnimation* animation = fadeAnimation(this, 1.0, 0.0);
  connect(animation, &QPropertyAnimation::finished, this, [this] {
    fadingOut = false;
    hide();
    // Owners connect afresh each time they open the popup. Only the signals the setting widgets
    // declare are cut: Qt's own clean-up hangs on destroyed() and the other QWidget signals.
    const QMetaObject* meta = metaObject();
    // Method indexes count inherited methods first, so starting at QWidget's count skips its
    // signals and those of QObject. metaObject() is virtual, which brings the signals of derived
    // classes into the loop.
    for (int i = QWidget::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
      const QMetaMethod method = meta->method(i);
      if (method.methodType() == QMetaMethod::Signal) disconnect(this, method, nullptr, QMetaMethod());
    }
  });
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Returning true swallows an event and false lets it through. The wheel test comes before the
// floatMode test, so scrolling never changes the combo box's choice, even in a fixed panel.
bool YSettingObject::eventFilter(QObject* watched, QEvent* event) {
  const bool onCombo = deviceCombo && watched == deviceCombo;
  if (onCombo && event->type() == QEvent::Wheel) return true;
  if (!floatMode) return false;
  const bool onParent = parentWidget() && watched == parentWidget();
  if (onParent && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
    moveToAnchor();
  } else if (onParent && event->type() == QEvent::Hide) {
    fadeOut();
  } else if (onCombo && event->type() == QEvent::FocusOut && !menuMode &&
             !(parentWidget() && parentWidget()->hasFocus()) && !hasFocus() &&
             !(comboPopup && comboPopup->isVisible())) {
    fadeOut();
  }
  return false;
}

// Coming back to the panel cancels a countdown started by leaveEvent() or by the anchor's hoverOut
// signal.
void YSettingObject::enterEvent(QEvent* event) {
  if (!menuMode && floatMode) {
    setFocus(Qt::OtherFocusReason);
    checkTimer->stop();
  }
  QWidget::enterEvent(event);
}

// Moving onto the drop-down list also counts as leaving, so this only starts the timer and leaves
// the decision to checkStillOut().
void YSettingObject::leaveEvent(QEvent* event) {
  if (!menuMode && floatMode) {
    checkTimer->setInterval(kStillOutMs);
    checkTimer->start();
  }
  QWidget::leaveEvent(event);
}

}  // namespace rora_call
