/*
 * Builds the invitation dialog and the row widget that serves both its columns, friends on the
 * left and chosen friends as chips on the right. setFriendList fills the full model; typing starts
 * a 300 ms delay, after which the matches go into a second model and the list switches to it.
 * Clicks arrive as onAddItem or onRemoveItem, which change the map of chips and mark the friend in
 * both models, so a choice outlives a search. Closing, inviting and the e-mail route end in
 * hideAndClear, which empties chips and models, so setFriendList must run again before the next
 * showing.
 */
#include "kestro_process/source/ui/control/participant/yinvitemeetingpopup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "kestro_process/source/kestro_common/data/clientmsginfo.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/kestro_process/yuieventcallback.h"
#include "kestro_process/source/ui/kit/clickablewidget.h"
#include "kestro_process/source/ui/control/participant/namesearch.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/smallwidgets.h"
#include "kestro_process/source/ui/kit/uiwidgetregistry.h"
#include "kestro_process/source/ui/kit/yavatar.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "orlix_call_process/source/ui/control/verticalscrollbar.h"

namespace kestro_native {

namespace {

QString text(int id) { return LanguageManager::instance().getText(id); }

}  // namespace

// The row factory uses this form; the user id comes later through setUserId, so one widget can
// serve different friends in turn.
InviteMember::InviteMember(QWidget* parent) : ContactRowView(parent) {
  build();
  setStyleSheet("background: white;");
}

InviteMember::InviteMember(const QString& id, QWidget* parent) : ContactRowView(parent), userId(id) { build(); }

void InviteMember::build() {
  initKitResources();
  setFixedHeight(56);
  // This member hides QWidget::layout(), so within the class the name means this pointer and not
  // the function.
  layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->setAlignment(Qt::AlignLeft);
  selectButton = new YSvgButton(this);
  selectButton->setButtonSize(20, 20);
  selectButton->setIconSize(20, 20);
  selectButton->setIcon(":/icon/resources/svg/ic_checkbox_circle_normal.svg");
  selectButton->setActiveIcon(":/icon/resources/svg/ic_checkbox_circle_selected.svg");
  selectButton->setBackgroundColor(Qt::transparent);
  selectButton->setHoverBackgroundColor(Qt::transparent);
  // Connections made with SIGNAL and SLOT are matched by text at run time: after a renaming the
  // code still compiles, and only a warning in the log tells that the click is lost.
  connect(selectButton, SIGNAL(mouseClicked()), this, SLOT(onSelectButtonClicked()));
  layout->addWidget(selectButton);
  avatar = new YAvatar(this);
  avatar->setFixedSize(40, 40);
  avatar->setAvatarSize(40);
  layout->addWidget(avatar);
  nameLabel = new QLabel(this);
  // Names come from users; as plain text, a name such as "<b>x</b>" is shown literally instead of
  // being rendered as markup.
  nameLabel->setTextFormat(Qt::PlainText);
  nameLabel->setStyleSheet("QLabel {background-color: transparent; font-size:14px; color: #222222;}");
  layout->addWidget(nameLabel, 1);
  removeButton = new YButton(":/icon/resources/svg/close.svg", this);
  removeButton->setButtonSize(QSize(20, 20));
  removeButton->setIconSize(QSize(20, 20));
  removeButton->setBackgroundColor(Qt::transparent);
  removeButton->setHoverBackgroundColor(Qt::transparent);
  removeButton->setIconColor(QColor("#7f8c99"));
  removeButton->setActiveIconColor(QColor("#7f8c99"));
  removeButton->hide();
  connect(removeButton, SIGNAL(mouseClicked()), this, SLOT(onRemoveClicked()));
  layout->addWidget(removeButton);
}

void InviteMember::setUserId(const QString& id) {
  userId = id;
  // The initials are made from name and id together, so each setter passes both again and
  // whichever arrives last completes the pair.
  avatar->setInitials(name, userId);
}

void InviteMember::setName(const QString& fullName) {
  name = fullName;
  if (nameLabel) {
    // The label may hold a shortened text, so the whole name is kept in the member and the
    // tooltip.
    nameLabel->setText(elideText(fullName, nameLabel->font(), 100, Qt::ElideRight));
    nameLabel->setToolTip(plainToolTip(fullName));
  }
  avatar->setInitials(name, userId);
}

void InviteMember::setAvatarUrl(const QString& url, bool load) {
  avatar->setAvatarUrl(url, load);
  avatar->setInitials(name, userId);
}

// Changes only the look and the flag and emits nothing, so a selection coming from the model is
// not sent back as a new click.
void InviteMember::setSelected(bool on) {
  selected = on;
  if (on)
    selectButton->setActive();
  else
    selectButton->setInactive();
}

// Exactly one of the two buttons is shown. The flag also makes onSelectButtonClicked ignore
// clicks, so a chip can only be removed, not toggled.
void InviteMember::setRemoveMode(bool on) {
  removeMode = on;
  selectButton->setVisible(!on);
  removeButton->setVisible(on);
}

void InviteMember::clearAvatar() { avatar->clearAvatar(); }
void InviteMember::loadAvatar() { avatar->loadAvatar(); }

void InviteMember::onSelectButtonClicked() {
  // Asks for the opposite of the present state without changing it: an unselected row emits true,
  // and the circle turns only when setSelected is called in answer.
  if (selectButton && !removeMode) emit onSelect(!selected, userId);
}

// The whole row acts as the select button, not just the circle.
void InviteMember::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) onSelectButtonClicked();
}

void InviteMember::onRemoveClicked() { emit onRemove(userId); }

YInviteMeetingPopup::YInviteMeetingPopup(QWidget* parent, YUiEventCallback* uiCallback, KitTimer* timer)
    : YModal(parent), uiCallback(uiCallback), timer_(timer ? timer : KitTimer::system()) {
  initKitResources();
  // Registered before the contact list is built below, so the factory is in place when the first
  // row is wanted. The widget has no parent; whoever asks for it must give it one or delete it.
  UiWidgetRegistry::instance()->setFactory(UiWidgetRegistry::RowKind::inviteMember, [] { return new InviteMember(); });
  setTitle(text(103));
  setButtons();
  connect(this, &YModal::onClose, this, &YInviteMeetingPopup::hideAndClear);
  connect(this, &YModal::onExtraClick, this, &YInviteMeetingPopup::hideAndClear);
  connect(this, &YModal::onPrimaryClick, this, &YInviteMeetingPopup::invite);
  connect(this, &YModal::onSecondaryClick, this, [this] {
    emit SignalSender::instance()->actionSendInviteViaEmail();
    hideAndClear();
  });

  bodyFrame = new QFrame();
  bodyFrame->setObjectName("invite_meeting_body");
  bodyFrame->setStyleSheet("QFrame#invite_meeting_body{background: white; border: none;}");
  auto* column = new QVBoxLayout(bodyFrame);
  column->setContentsMargins(24, 16, 24, 24);
  searchInput = new YInput(bodyFrame);
  searchInput->setMaxLength(128);
  searchInput->setPlaceholderText(text(124));
  searchInput->setContentsMargins(0, 0, 0, 0);
  searchInput->clear();
  // Programmatic changes of the text fire this as well, which is why clearSelection blocks the
  // signals of the input.
  connect(searchInput, &QLineEdit::textChanged, this, &YInviteMeetingPopup::doSearch);
  column->addWidget(searchInput);
  column->addSpacing(10);

  columns = new QHBoxLayout();
  columns->setContentsMargins(0, 0, 0, 0);
  columns->setSpacing(0);
  columns->setAlignment(Qt::AlignLeft);
  const char* greyHeader = "QLabel {color: #7f8c99; font-size: 13px; font-family: Segoe UI;}";

  auto* friendColumn = new QFrame(bodyFrame);
  friendColumn->setFixedWidth(191);
  friendColumn->setStyleSheet("QFrame {background-color: #ffffff;}");
  auto* friendLayout = new QVBoxLayout(friendColumn);
  friendLayout->setSpacing(0);
  friendLayout->setContentsMargins(0, 0, 0, 0);
  friendLayout->setAlignment(Qt::AlignLeft);
  friendsHeader = new QLabel(text(107), friendColumn);
  friendsHeader->setStyleSheet(greyHeader);
  friendLayout->addWidget(friendsHeader);
  friendLayout->addSpacing(16);
  friendsArea = new QLabel(friendColumn);
  friendsArea->setStyleSheet("QLabel {border: none; background-color: #ffffff;}");
  friendsArea->setFixedWidth(191);
  friendsArea->setFixedHeight(275);
  friendLayout->addWidget(friendsArea, 1);
  noResultsLabel = new QLabel(text(125), friendColumn);
  noResultsLabel->setFixedWidth(191);
  noResultsLabel->setAlignment(Qt::AlignCenter);
  noResultsLabel->hide();
  friendLayout->addWidget(noResultsLabel, 1, Qt::AlignCenter);
  // The label serves only as a container: hiding friendsArea hides the list with it.
  contactList = new ContactList(friendsArea);
  contactList->setFixedSize(191, 275);
  // The models are cleared and refilled while the popup is hidden: the rows must follow then too,
  // so that none stays bound to a released item.
  contactList->listBox()->setLayoutWhenHidden(true);
  connect(contactList, SIGNAL(onAddItem(bool, QString)), this, SLOT(onAddItem(bool, QString)));
  // Exists from the start, while searchModel is created by the first search; code that walks both
  // must accept a null second one.
  allModel = new ContactModel(this);

  auto* separator = new QFrame(bodyFrame);
  separator->setFixedWidth(1);
  separator->setStyleSheet("QFrame {background-color: #e9ebef;}");

  auto* chosenColumn = new QFrame(bodyFrame);
  chosenColumn->setStyleSheet("background: white; border: none;");
  chosenColumn->setFixedSize(209, 275);
  auto* chosenColumnLayout = new QVBoxLayout(chosenColumn);
  chosenColumnLayout->setSpacing(0);
  chosenColumnLayout->setContentsMargins(0, 0, 0, 0);
  chosenHeader = new QLabel(chosenColumn);
  chosenHeader->setStyleSheet(greyHeader);
  chosenColumnLayout->addWidget(chosenHeader);
  chosenColumnLayout->addSpacing(16);
  chosenArea = new QScrollArea(chosenColumn);
  chosenArea->setStyleSheet("QScrollArea {border: none; padding: 0px; margin: 0px}");
  chosenArea->setContentsMargins(0, 0, 0, 0);
  chosenArea->setFocusPolicy(Qt::NoFocus);
  // The native bar is hidden but still holds the scroll range and position; the custom bar below
  // is given it to work with.
  chosenArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chosenArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chosenArea->setWidgetResizable(true);
  chosenArea->setFixedSize(209, 239);
  chosenColumnLayout->addWidget(chosenArea);
  noChoiceLabel = new QLabel(text(126), chosenColumn);
  noChoiceLabel->setFixedWidth(209);
  noChoiceLabel->setWordWrap(true);
  noChoiceLabel->setAlignment(Qt::AlignCenter);
  chosenColumnLayout->addWidget(noChoiceLabel, 1, Qt::AlignCenter);
  chosenScrollbar = new VerticalScrollbar(chosenArea, chosenArea->verticalScrollBar());
  chosenScrollbar->setMinimumHandle(40);
  chosenScrollbar->setRightMargin(2);
  chosenScrollbar->setBarWidth(8);
  auto* chosenInner = new QWidget();
  chosenInner->setStyleSheet("QWidget {background-color: transparent;}");
  chosenLayout = new QVBoxLayout(chosenInner);
  chosenLayout->setContentsMargins(0, 0, 0, 0);
  chosenLayout->setSpacing(0);
  chosenLayout->setAlignment(Qt::AlignTop);
  chosenArea->setWidget(chosenInner);

  columns->addWidget(friendColumn, 0, Qt::AlignTop);
  columns->addSpacing(5);
  columns->addWidget(separator, 1);
  columns->addSpacing(10);
  columns->addWidget(chosenColumn, 0, Qt::AlignTop);
  column->addLayout(columns);
  setBodyWidget(bodyFrame);
  updateChosenTexts();

  // The end of the meeting also closes the popup and drops the choice.
  connect(SignalSender::instance(), &SignalSender::actionEndMeeting, this, &YInviteMeetingPopup::hideAndClear);
  connect(SignalSender::instance(), SIGNAL(actionChangeLanguage()), this, SLOT(onChangeLanguage()));
}

void YInviteMeetingPopup::setButtons() { setButtonTexts(text(104), 0, text(105), 2, text(79), 1); }

// Each fixed text set in the constructor must be set again here, so a new label needs a line in
// both places.
void YInviteMeetingPopup::onChangeLanguage() {
  setTitle(text(103));
  setButtons();
  searchInput->setPlaceholderText(text(124));
  updateChosenTexts();
  friendsHeader->setText(text(107));
  noChoiceLabel->setText(text(126));
  noResultsLabel->setText(text(125));
}

void YInviteMeetingPopup::updateChosenTexts() {
  // The count is not padded, as the field width is 0: three chips put "3" in place of %1. With
  // replace, a translation without %1 is simply shown as it is, where QString::arg would log a
  // warning.
  chosenHeader->setText(text(108).replace("%1", QString("%1").arg(chosen.size(), 0, 10, QChar(' '))));
  noChoiceLabel->setVisible(chosen.isEmpty());
  chosenArea->setVisible(!chosen.isEmpty());
}

// clearSelection does not call this; after a close, the button is brought up to date by the next
// setFriendList.
void YInviteMeetingPopup::refreshPrimary() { setButtonState(!chosen.isEmpty(), 1); }

// The items belong to the popup as QObject children, but the caller should put them into a model,
// since clearModel is what releases them earlier. Without a friend list the result is empty.
QList<ContactDataItem*> YInviteMeetingPopup::contactItems(const QString& query) {
  struct Entry {
    QString key;
    ContactDataItem* item;
  };
  QList<Entry> entries;
  if (!friendList) return {};
  for (const auto& [id, info] : friendList->friends) {
    if (!info) continue;
    const QString name = QString::fromStdString(info->displayName());
    if (!nameMatches(name, query)) continue;
    auto* item = new ContactDataItem();
    item->setParent(this);  // freed when released, or with the popup
    item->setUserId(QString::fromStdString(id));
    item->setAvatarUrl(QString::fromStdString(info->avatarUrl));
    item->setDisplayName(name);
    // Marked before the item enters a model, so a friend chosen earlier also appears selected in a
    // later search.
    if (chosen.contains(id)) item->setSelected(true, false);
    entries.push_back({searchKey(name), item});
  }
  // The key is computed once per entry rather than in each comparison. Names with equal keys, such
  // as "Đạt" and "dat", keep the order of the friends map because the sort is stable.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  QList<ContactDataItem*> out;
  for (const Entry& e : entries) out << e.item;
  return out;
}

void YInviteMeetingPopup::clearModel(ContactModel* model) {
  if (!model || model->rowCount() == 0) return;
  // The list is copied first, because after clearItems the model no longer leads to the items.
  const QList<ContactDataItem*> items = model->items();
  model->clearItems();
  // Deletion waits for the event loop, so code still running on behalf of an item, such as a click
  // on its row, does not lose it midway.
  for (ContactDataItem* item : items) item->deleteLater();
}

void YInviteMeetingPopup::showModel(ContactModel* model) {
  // Callers that change the model freeze the layout even earlier and rely on the release at the
  // end of this method.
  contactList->onRejectLayoutViewport(true);
  contactList->setItemModel(model);
  contactList->resetScroll();
  contactList->onRejectLayoutViewport(false);
  // An empty friend list and a search without matches look the same: the text takes the place of
  // the list.
  const bool empty = model->rowCount() == 0;
  noResultsLabel->setVisible(empty);
  friendsArea->setVisible(!empty);
}

void YInviteMeetingPopup::setFriendList(std::shared_ptr<YFriendListInfo> list) {
  friendList = std::move(list);
  // Built after the new list is stored, since contactItems reads the member. Chips are left alone,
  // and friends who have one come out already marked.
  const QList<ContactDataItem*> items = contactItems(QString());
  // Frozen before the old items leave the model, so no layout runs between clearing and refilling.
  contactList->onRejectLayoutViewport(true);
  clearModel(allModel);
  allModel->addItems(items);
  showModel(allModel);
  refreshPrimary();
  searchInput->setFocus();
}

void YInviteMeetingPopup::doSearch(const QString&) {
  // Earlier timers are not cancelled but outdated. If "a" is typed at 0 ms (generation 1) and "an"
  // at 100 ms (generation 2), the callback at 300 ms finds 1 against 2 and does nothing; the one
  // at 400 ms searches.
  const unsigned generation = ++searchGeneration;
  timer_->callAfter(300, this, [this, generation] {
    if (generation == searchGeneration) onSearchTimeout();
  });
}

void YInviteMeetingPopup::onSearchTimeout() {
  // The text is read now, not when the timer started, and spaces alone count as no query.
  const QString query = searchInput->text().trimmed();
  if (query.isEmpty()) {
    // No rebuild is needed, because markSelected keeps the marks of the full model current during
    // a search.
    showModel(allModel);
    return;
  }
  if (!friendList) return;
  if (!searchModel) searchModel = new ContactModel(this);
  const QList<ContactDataItem*> matches = contactItems(query);
  contactList->onRejectLayoutViewport(true);
  clearModel(searchModel);
  searchModel->addItems(matches);
  showModel(searchModel);
}

QStringList YInviteMeetingPopup::listedIds() const {
  QStringList out;
  if (ContactModel* model = contactList->model())
    for (ContactDataItem* item : model->items()) out << item->userId();
  return out;
}

bool YInviteMeetingPopup::isListedSelected(const QString& id) const {
  if (ContactModel* model = contactList->model())
    for (ContactDataItem* item : model->items())
      if (item->userId() == id) return item->isSelected();
  return false;
}

InviteMember* YInviteMeetingPopup::listRow(const QString& id) const {
  ContactModel* model = contactList->model();
  if (!model) return nullptr;
  for (ContactDataItem* item : model->items()) {
    if (item->userId() != id) continue;
    // The list box knows rows by item id, not user id. A friend out of view has no row, and
    // qobject_cast passes the null on.
    auto* row = qobject_cast<ContactUIContainer*>(contactList->listBox()->rowOf(item->itemId()));
    return row ? qobject_cast<InviteMember*>(row->row()) : nullptr;
  }
  return nullptr;
}

void YInviteMeetingPopup::markSelected(const QString& id, bool selected) {
  // The same friend has a separate item in each model. Marking only the visible one would show an
  // outdated circle after switching between search and full list.
  for (ContactModel* model : {allModel, searchModel}) {
    if (!model) continue;
    for (ContactDataItem* item : model->items())
      if (item->userId() == id) {
        item->setSelected(selected, false);
        // One match per model is enough, since the friends map holds each id once.
        break;
      }
  }
}

void YInviteMeetingPopup::onAddItem(bool isSelect, QString userId) {
  if (!isSelect) {
    onRemoveItem(userId);
    return;
  }
  const std::string id = userId.toStdString();
  // A repeated request for a chosen friend adds no second chip, and an id that is not in the
  // friend list adds nothing.
  if (!chosen.contains(id) && friendList) {
    auto it = friendList->friends.find(id);
    if (it != friendList->friends.end() && it->second) {
      auto* chip = new InviteMember(userId, nullptr);
      chip->setRemoveMode(true);
      chip->setAvatarUrl(QString::fromStdString(it->second->avatarUrl), true);
      chip->setName(QString::fromStdString(it->second->displayName()));
      // With the area 209 wide the chip gets 189, which leaves room on the right for the scroll
      // bar of 8 and its margin of 2.
      chip->setFixedWidth(chosenArea->width() - 20);
      connect(chip, &InviteMember::onRemove, this, &YInviteMeetingPopup::onRemoveItem);
      chosen[id] = chip;
      // The chip was made without a parent; adding it to the layout gives it to the widget inside
      // the scroll area.
      chosenLayout->addWidget(chip);
      updateChosenTexts();
      markSelected(userId, true);
    }
  }
  refreshPrimary();
}

void YInviteMeetingPopup::onRemoveItem(QString userId) {
  const std::string id = userId.toStdString();
  // QMap::value returns null for an unknown id without inserting an entry, as operator[] would.
  if (InviteMember* chip = chosen.value(id)) {
    chosenLayout->removeWidget(chip);
    chosen.remove(id);
    // The call can come from the chip's own signal, so deleting it at once would destroy the
    // sender while it is still emitting.
    chip->deleteLater();
    updateChosenTexts();
  }
  // Done even when no chip was found, so a leftover mark is cleared too.
  markSelected(userId, false);
  refreshPrimary();
}

void YInviteMeetingPopup::invite() {
  if (uiCallback) {
    // Copied before hideAndClear empties the map. The ids come in the order of the map's keys, not
    // in the order of choosing.
    std::vector<std::string> ids(chosen.keyBegin(), chosen.keyEnd());
    if (!ids.empty()) uiCallback->OnUiInviteMembers(ids);
  }
  hideAndClear();
}

void YInviteMeetingPopup::hideAndClear() {
  hideModal();
  clearSelection();
}

void YInviteMeetingPopup::clearSelection() {
  // The chips go without onRemoveItem, as unmarking items is pointless when both models are
  // emptied just below.
  for (InviteMember* chip : chosen) {
    chosenLayout->removeWidget(chip);
    chip->deleteLater();
  }
  chosen.clear();
  updateChosenTexts();
  clearModel(allModel);
  clearModel(searchModel);
  contactList->resetScroll();
  {
    // Otherwise clear() would emit textChanged and start another delayed search on a closed popup.
    QSignalBlocker quiet(searchInput);
    searchInput->clear();
  }
  // Outdates a search still waiting. Its callback would otherwise show the emptied full model and
  // bring up the no-result text.
  ++searchGeneration;
  noChoiceLabel->show();
  chosenArea->hide();
  // The models are empty now, yet the list area is shown rather than the no-result text, as
  // nothing has been searched.
  noResultsLabel->hide();
  friendsArea->show();
}

}  // namespace kestro_native
