/*
 * Builds the chat menu and the recipient drop-down, together with the recipient rows that the
 * drop-down's list shows. YMenuSendTo::populate turns the chat permission and the current
 * recipient into a set of ids, and each id gets a data item that items_ owns and the list model
 * only points to. Containers borrow row widgets from UiWidgetRegistry, fill them from the items
 * and give them back on release. A check mark changes in the data item first and reaches a bound
 * row through a property token, while a click travels the other way, from the row's selectItem
 * signal to the menu's. Because the model holds plain pointers, it has to be cleared before the
 * items are destroyed.
 */
#include "kestro_process/source/ui/control/chat/ymenusendto.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/cache_manager/yinfocache.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/ui/control/chat/chatresources.h"
#include "kestro_process/source/ui/kit/uiwidgetregistry.h"
#include "kestro_process/source/ui/kit/kitstyle.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/yavatar.h"
#include "kestro_process/source/ui/kit/yraisehand.h"

namespace kestro_native {

namespace {
QString sendToText(int key) { return LanguageManager::instance().getText(key); }
constexpr int kMenuRowHeight = 30;
}  // namespace

bool chatUserIsHost() {
  return MeetingUserCache::instance().isMe(YInfoCache::instance().ownerIdText());
}

// ------------------------------------------------------------------ chat menu

YMoreMenuChat::YMoreMenuChat(bool isHost, QWidget* parent) : YSettingWidget(parent), isHost_(isHost) {
  textKeys_ = {{4, 189}, {5, 190}, {0, 191}, {1, 192}, {2, 193}, {3, 194}};
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 10, 1, 10);
  layout->setSpacing(0);
  layout->setAlignment(Qt::AlignTop);

  auto* save = new YItemContextMenu(false, 0, this);
  save->setText(sendToText(189));
  connect(save, &ClickableWidget::mouseClicked, this, &YMoreMenuChat::saveChat);
  layout->addWidget(save);
  rows_[MoreMenuChatCmd::SaveChat] = save;

  if (isHost_) {
    layout->addSpacing(5);
    auto* separator = new QFrame(this);
    separator->setFixedHeight(1);
    separator->setStyleSheet("QFrame {border: 1px solid #d8d8d8;}");
    layout->addWidget(separator, 1);
    layout->addSpacing(5);
    title_ = new QLabel(sendToText(190), this);
    title_->setTextFormat(Qt::PlainText);
    title_->setStyleSheet(QStringLiteral("QLabel {color: #7f8c99; font-size: 13px; font-family: %1; font-weight: 600;}")
                              .arg(kUiFontFamily));
    title_->setContentsMargins(24, 0, 24, 0);
    title_->setFixedHeight(kMenuRowHeight);
    layout->addWidget(title_);
    // The title has no row widget, but its null entry makes rows_.size() count it in the height
    // below. Code that reads rows_ therefore has to expect null.
    rows_[MoreMenuChatCmd::PermissionTitle] = nullptr;
    for (int value : {0, 1, 2, 3}) {
      auto* row = new YItemContextMenu(true, 1, this);
      row->setText(sendToText(textKeys_.value(value)));
      connect(row, &YItemContextMenu::checkBoxStateChange, this,
              [this, value](bool checked) { select(checked, value, true); });
      layout->addWidget(row);
      rows_[value] = row;
    }
  }
  // One row height per entry plus the 10 px margins above and below: the host's six entries give 6
  // * 30 + 20 = 200, the single save row gives 50.
  setFixedHeight(rows_.size() * kMenuRowHeight + 20);
  setFixedWidth(isHost_ ? 280 : 200);
}

void YMoreMenuChat::select(bool checked, int value, bool notify) {
  // Unchecking never changes the setting, and choosing the current value again does nothing. As
  // value_ is stored before the signal and the setChecked calls, a nested call with the same value
  // also ends here. With value_ at 0, checking row 2 stores 2, emits once, then unchecks row 0.
  if (!checked || value == value_) return;
  value_ = value;
  if (notify) emit changeSettingSendToMessage(static_cast<MoreMenuChatCmd::type>(value));
  for (int v : {0, 1, 2, 3}) {
    if (YItemContextMenu* row = rows_.value(v)) row->setChecked(v == value);
  }
}

void YMoreMenuChat::setValue(int value) {
  // Only the host's menu has permission rows. The value is applied with notify off, so a setting
  // that arrives from outside is shown without being emitted again as a user's choice.
  if (!isHost_) return;
  select(true, value, false);
}

// ------------------------------------------------------------------ recipient data and rows

void YItemSendToData::setChecked(bool checked) {
  if (checked == checked_) return;
  checked_ = checked;
  // The token must stay identical to the one YItemSendToContainer::onItemPropertyChanged compares
  // with, or bound rows keep their old check mark.
  notifyChanged(QStringLiteral("isCheckedSendToChange"));
}

// The everyone entry has no user, so its id is empty rather than kEveryoneId. A click on it emits
// an empty string, which the fill methods accept as everyone when it comes back as the current
// recipient.
QString YItemSendToData::id() const { return user_ ? QString::fromStdString(user_->id) : QString(); }
QString YItemSendToData::name() const { return user_ ? QString::fromStdString(user_->name) : QString(); }
QString YItemSendToData::avatarUrl() const {
  return user_ ? QString::fromStdString(user_->avatarUrl) : QString();
}

YItemSendToUI::YItemSendToUI(QWidget* parent) : ClickableWidget(parent) {
  initChatResources();
  setFixedSize(YMenuSendTo::kListWidth, YMenuSendTo::kRowHeight);  // the pool gives rows 250 x 40
  setCursor(Qt::PointingHandCursor);
  auto* layout = new QHBoxLayout(this);
  layout->setSpacing(0);
  layout->setContentsMargins(10, 0, 10, 0);
  layout->setAlignment(Qt::AlignLeft);
  avatar_ = new YAvatar(this);
  avatar_->setAvatarSize(32);
  avatar_->hide();
  layout->addWidget(avatar_);
  everyoneIcon_ = new YSvgButton(this);
  everyoneIcon_->setButtonSize(32, 32);
  everyoneIcon_->setIconSize(32, 32);
  everyoneIcon_->setIcon(kChatIconEveryone);
  everyoneIcon_->setBackgroundColor(Qt::transparent);
  everyoneIcon_->setCursor(Qt::PointingHandCursor);
  // Clicks pass through the icon to the row, so the row's own mouseClicked covers this area too.
  // The check mark below is set up the same way.
  everyoneIcon_->setAttribute(Qt::WA_TransparentForMouseEvents);
  everyoneIcon_->hide();
  layout->addWidget(everyoneIcon_);
  layout->addSpacing(8);
  name_ = new YTextLabel(this);
  name_->setElideEnabled(true);
  QFont f = name_->font();
  f.setFamily(kUiFontFamily);
  f.setPixelSize(14);
  name_->setFont(f);
  name_->setStyleSheet("QLabel {color: #050a19;}");
  layout->addWidget(name_, 1);
  layout->addSpacing(8);
  check_ = new YSvgButton(this);
  check_->setButtonSize(20, 20);
  check_->setIconSize(20, 20);
  check_->setTintedIcon(kChatIconCheck, QColor(kAccentColor));
  check_->setBackgroundColor(Qt::transparent);
  check_->setCursor(Qt::PointingHandCursor);
  check_->setAttribute(Qt::WA_TransparentForMouseEvents);
  check_->hide();
  layout->addWidget(check_);
  connect(this, &ClickableWidget::mouseClicked, this, &YItemSendToUI::onMouseClicked);
}

void YItemSendToUI::setData(YItemSendToData* data) {
  data_ = data;
  // Null detaches the row from its item but leaves the old name and icon in place; a click then
  // emits an empty id.
  if (!data) return;
  if (data->isEveryone()) {
    everyoneIcon_->show();
    avatar_->hide();
    setName(sendToText(191));
  } else {
    avatar_->show();
    everyoneIcon_->hide();
    avatar_->setInitials(data->name(), data->id());
    avatar_->setAvatarUrl(data->avatarUrl(), true);
    setName(data->name());
  }
  setChecked(data->isChecked());
}

void YItemSendToUI::setName(const QString& name) {
  name_->setText(elideText(name, name_->font(), 190, Qt::ElideRight));
  if (data_ && !data_->isEveryone()) avatar_->setInitials(name, data_->id());
}

QString YItemSendToUI::shownName() const { return name_->fullText(); }
// isHidden reports the mark's own state, so the answer holds even while the row or the menu is not
// on screen. isVisible would be false then.
bool YItemSendToUI::checkShown() const { return !check_->isHidden(); }

void YItemSendToUI::setChecked(bool checked) { check_->setVisible(checked); }

void YItemSendToUI::onMouseClicked() { emit selectItem(data_ ? data_->id() : QString()); }

void YItemSendToUI::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), hoverState == 0 ? QColor("#e5efff") : QColor(Qt::white));
}

// ------------------------------------------------------------------ recipient rows

YItemSendToContainer::YItemSendToContainer(YMenuSendTo* owner, QWidget* parent)
    : YListBoxUIContainer(parent), owner_(owner) {}

YListBoxUIContainer* YItemSendToContainer::createRow() { return new YItemSendToContainer(owner_); }

QSize YItemSendToContainer::bindRow(const QModelIndex& index) {
  auto* item = AbstractItemModel::itemAt<YItemSendToData>(index);
  // A row without a visible item shrinks to 1 px. A widget it already holds is only hidden, ready
  // for the next bind.
  if (!owner_ || !item || !item->isRowVisible()) {
    if (row_) row_->hide();
    setFixedSize(YMenuSendTo::kListWidth, 1);
    return size();
  }
  // A widget is borrowed once and kept over later binds, which only swap its data. The cast relies
  // on the itemSendTo factory that the YMenuSendTo constructor registers.
  if (!row_) {
    row_ = static_cast<YItemSendToUI*>(UiWidgetRegistry::instance()->takeItemSendToUI(listId()));
    row_->setParent(this);
    row_->installEventFilter(owner_);
  }
  row_->setData(item);
  row_->move(0, 0);
  row_->show();
  // Connects the click signal at once, so a freshly bound row responds without waiting for a
  // scroll to end.
  onScrollStopped();
  setFixedSize(row_->size());
  return row_->size();
}

void YItemSendToContainer::onItemPropertyChanged(BaseYListBoxDataItem* item, const QString& token) {
  if (row_ && token == QLatin1String("isCheckedSendToChange"))
    row_->setChecked(static_cast<YItemSendToData*>(item)->isChecked());
}

void YItemSendToContainer::releaseContent() {
  if (!row_) return;
  // The widget goes back to a shared pool, so the event filter and the click connections are
  // removed first. Otherwise its next user's events would still reach this menu.
  row_->removeEventFilter(owner_);
  disconnect(row_, &YItemSendToUI::selectItem, nullptr, nullptr);
  UiWidgetRegistry::instance()->recycleItemSendToUI(row_, listId());
  row_ = nullptr;
}

void YItemSendToContainer::onScrollStopped() {
  if (!row_ || !owner_) return;
  // This runs on every bind and after scrolling. Without the disconnect, connections would pile up
  // and one click would emit selectItem several times.
  disconnect(row_, &YItemSendToUI::selectItem, nullptr, nullptr);
  connect(row_, &YItemSendToUI::selectItem, owner_, &YMenuSendTo::selectItem);
}

// ------------------------------------------------------------------ recipient menu

YMenuSendTo::YMenuSendTo(QWidget* parent) : YSettingWidget(parent) {
  // The static initializer registers the row factory once per process, before the first menu can
  // bind a row.
  static const bool factory = [] {
    UiWidgetRegistry::instance()->setFactory(UiWidgetRegistry::RowKind::itemSendTo, [] { return new YItemSendToUI(); });
    return true;
  }();
  (void)factory;
  list_ = new YListBox<YItemSendToData>(this, QSize(kListWidth, kRowHeight), true);
  prototype_ = new YItemSendToContainer(this, this);
  prototype_->hide();
  list_->setPrototype(prototype_);
  list_->setLayoutWhenHidden(true);
  list_->setFixedWidth(kListWidth);
  list_->setStyleSheet("QFrame {border: none;}");
  list_->move(1, 10);
  setFixedWidth(kListWidth + 2);
}

YMenuSendTo::~YMenuSendTo() {
  // Members are destroyed in reverse order of declaration, so items_ goes before model_. Clearing
  // here keeps the model from pointing to deleted items.
  if (model_) model_->clearItems();
}

YItemSendToData* YMenuSendTo::itemFor(const QString& id, bool everyone) {
  auto& slot = items_[id];
  // The user record is looked up only when the item is created; later calls return the same item,
  // with its check state. If there is no record, name and avatar are empty.
  if (!slot) {
    slot = std::make_unique<YItemSendToData>();
    if (everyone) slot->setEveryone();
    else slot->setUser(MeetingUserCache::instance().getUser(id.toStdString()));
  }
  return slot.get();
}

YItemSendToUI* YMenuSendTo::rowOf(const QString& id) const {
  auto it = items_.find(id);
  // items_ also keeps entries that the current permission does not list, so being in the map is
  // not enough to have a row.
  if (it == items_.end() || !shownIds_.contains(id)) return nullptr;
  YListBoxUIContainer* container = list_->rowOf(it->second->itemId());
  return container ? static_cast<YItemSendToUI*>(container->contentWidget()) : nullptr;
}

void YMenuSendTo::clearShown() {
  if (model_) model_->clearItems();
  shownIds_.clear();
}

void YMenuSendTo::appendShown(const QString& id, YItemSendToData* item, bool atTop) {
  if (atTop) {
    // The model and shownIds_ change together to keep the same order; the menu's height is
    // computed from shownIds_.
    model_->insertItem(0, item);
    shownIds_.prepend(id);
  } else {
    model_->addItem(item);
    shownIds_.append(id);
  }
}

void YMenuSendTo::populate(int setting, const QString& current, bool force) {
  if (!model_) {
    model_ = std::make_unique<YListBoxStandardItemModel<YItemSendToData>>();
    list_->setItemModel(model_.get());
  }
  // An unchanged setting skips the refill, except 0, where participants may have joined since. A
  // skipped call ignores current too, so pass force when only the recipient changed.
  if (setting == lastSetting_ && setting != 0 && !force) return;
  lastSetting_ = setting;
  // The host may write to everyone under any setting. For others, a setting outside 0 to 2 leaves
  // the list empty and the menu 20 px high; three recipients give 3 * 40 + 20 = 140.
  if (chatUserIsHost() || setting == 0) fillAll(current);
  else if (setting == 1) fillEveryoneOnly(current);
  else if (setting == 2) fillHostOnly(current);
  else clearShown();
  setFixedHeight(shownIds_.size() * kRowHeight + 20);
  list_->setFixedHeight(height() - 20);
}

void YMenuSendTo::forgetUsers() {
  // The model lets go of the items before they are deleted. Resetting lastSetting_ makes the next
  // populate fill the list even if the setting is the same.
  clearShown();
  items_.clear();
  lastSetting_ = -1;
}

void YMenuSendTo::fillAll(const QString& current) {
  const QString everyone = QString::fromLatin1(kEveryoneId);
  YItemSendToData* all = itemFor(everyone, true);
  all->setChecked(current == everyone || current.isEmpty());
  // Entries already shown stay, and only new ids are added. After a host-only list, everyone is
  // therefore inserted above the host and the other participants follow below.
  if (!shownIds_.contains(everyone)) appendShown(everyone, all, true);
  MeetingUserCache& users = MeetingUserCache::instance();
  for (const std::string& raw : users.allUserIds()) {
    if (users.isMe(raw)) continue;
    const QString id = QString::fromStdString(raw);
    YItemSendToData* item = itemFor(id, false);
    item->setChecked(current == id);
    if (!shownIds_.contains(id)) appendShown(id, item, false);
  }
}

void YMenuSendTo::fillEveryoneOnly(const QString& current) {
  clearShown();
  const QString everyone = QString::fromLatin1(kEveryoneId);
  YItemSendToData* all = itemFor(everyone, true);
  all->setChecked(current == everyone || current.isEmpty());
  appendShown(everyone, all, false);
}

void YMenuSendTo::fillHostOnly(const QString& current) {
  clearShown();
  const QString host = QString::fromStdString(YInfoCache::instance().ownerIdText());
  YItemSendToData* item = itemFor(host, false);
  // A cached item may hold an older record or none, so the host's is fetched again. setUser sends
  // no change notice, so it has to come before the row is added and bound.
  item->setUser(MeetingUserCache::instance().getUser(host.toStdString()));
  item->setChecked(current == host);
  appendShown(host, item, false);
}

void YMenuSendTo::resizeEvent(QResizeEvent* event) {
  YSettingWidget::resizeEvent(event);
  // Leaves 10 px above and below the list at any menu height, and never passes a negative height
  // for a menu under 20 px.
  list_->setFixedHeight(qMax(0, event->size().height() - 20));
}

}  // namespace kestro_native
