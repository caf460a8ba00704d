/*
 * Lets the user search the friend list, tick contacts and invite the chosen ones to the meeting.
 * setFriendList fills the left column; ticking a row adds a chip to the right column, and removing
 * the chip unticks the row. The chosen map is the one record of the selection, from which ticks
 * are derived whenever rows are rebuilt, so a choice survives searching. Row widgets report clicks
 * by signal and change their look when the popup tells them to. Leaving the popup clears the
 * contacts and the selection, so setFriendList has to be called again before the next use.
 */
#include "kestro_process/source/ui/control/yinvitemeetingpopup.h"

#include <QHBoxLayout>
#include <QHash>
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
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/smallwidgets.h"
#include "kestro_process/source/ui/kit/yavatar.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "orlix_call_process/source/ui/control/verticalscrollbar.h"

namespace kestro_native {

namespace {

QString text(int id) { return LanguageManager::instance().getText(id); }

// Maps accented Vietnamese letters to their plain base letter. The table is built once, on first
// use, and shared afterwards. Upper and lower case both map to the lower-case base, so folding
// also lowers accented capitals, while plain capitals keep their case; callers therefore still
// compare without regard to case.
const QHash<QChar, QChar>& foldTable() {
  static const QHash<QChar, QChar> table = [] {
    QHash<QChar, QChar> t;
    const struct {
      char base;
      const char* letters;
    } groups[] = {
        {'a', "áàảãạăắằẳẵặâấầẩẫậÁÀẢÃẠĂẮẰẲẴẶÂẤẦẨẪẬ"},
        {'d', "đĐ"},
        {'e', "éèẻẽẹêếềểễệÉÈẺẼẸÊẾỀỂỄỆ"},
        {'i', "íìỉĩịÍÌỈĨỊ"},
        {'o', "óòỏõọôốồổỗộơớờởỡợÓÒỎÕỌÔỐỒỔỖỘƠỚỜỞỠỢ"},
        {'u', "úùủũụưứừửữựÚÙỦŨỤƯỨỪỬỮỰ"},
        {'y', "ýỳỷỹỵÝỲỶỸỴ"},
    };
    // Each listed letter is one UTF-16 unit, so a single QChar can serve as the key. A letter
    // written as a base plus a combining mark is not matched by this table.
    for (const auto& g : groups)
      for (QChar c : QString::fromUtf8(g.letters)) t.insert(c, QChar(g.base));
    return t;
  }();
  return table;
}

}  // namespace

// Replaces character by character and leaves anything outside the table as it is, so the length
// never changes. For example, "Nguyễn Đức" becomes "Nguyen duc".
QString YInviteMeetingPopup::fold(const QString& in) {
  QString out = in;
  const auto& table = foldTable();
  for (QChar& c : out) {
    auto it = table.constFind(c);
    if (it != table.constEnd()) c = *it;
  }
  return out;
}

// Each word of the query must occur somewhere in the name, in any order and also inside a word.
// For example, "duc ng" finds "Nguyễn Đức", since the folded name "Nguyen duc" contains both parts
// when case is ignored. An empty query has no words and so matches every name.
bool YInviteMeetingPopup::matches(const QString& name, const QString& query) {
  const QString folded = fold(name);
  const QStringList words = query.trimmed().split(' ', Qt::SkipEmptyParts);
  for (const QString& w : words)
    if (!folded.contains(fold(w), Qt::CaseInsensitive)) return false;
  return true;
}

InviteMember::InviteMember(QWidget* parent) : QFrame(parent) {
  build();
  setStyleSheet("background: white;");
}

// Used for the chips, whose id is known at creation; the rows of the list get theirs through
// setUserId.
InviteMember::InviteMember(const QString& id, QWidget* parent) : QFrame(parent), userId(id) { build(); }

// Creates the children for both constructors. It must run before any setter, since those use the
// avatar and the buttons directly. The row starts in selection mode, with the remove button
// hidden.
void InviteMember::build() {
  initKitResources();
  setFixedHeight(56);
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
  connect(selectButton, SIGNAL(mouseClicked()), this, SLOT(onSelectButtonClicked()));
  layout->addWidget(selectButton);
  avatar = new YAvatar(this);
  avatar->setFixedSize(40, 40);
  avatar->setAvatarSize(40);
  layout->addWidget(avatar);
  nameLabel = new QLabel(this);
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
  // The initials depend on both name and id, so each setter recomputes them and the setters can be
  // called in any order.
  avatar->setInitials(name, userId);
}

void InviteMember::setName(const QString& fullName) {
  name = fullName;
  if (nameLabel) {
    // Only the label is shortened, to 100 pixels; the name member keeps the full text for the
    // initials.
    nameLabel->setText(elideText(fullName, nameLabel->font(), 100, Qt::ElideRight));
    // Qt tool tips render text that looks like markup, so the name is escaped here; the label is
    // set to plain text instead.
    nameLabel->setToolTip(fullName.toHtmlEscaped());
  }
  avatar->setInitials(name, userId);
}

void InviteMember::setAvatarUrl(const QString& url, bool load) {
  avatar->setAvatarUrl(url, load);
  avatar->setInitials(name, userId);
}

// Changes the state and the icon without emitting onSelect, so the popup can mark a row without
// being called back.
void InviteMember::setSelected(bool on) {
  selected = on;
  if (on)
    selectButton->setActive();
  else
    selectButton->setInactive();
}

// Swaps the selection circle for the remove button; in this mode onSelectButtonClicked emits
// nothing.
void InviteMember::setRemoveMode(bool on) {
  removeMode = on;
  selectButton->setVisible(!on);
  removeButton->setVisible(on);
}

void InviteMember::clearAvatar() { avatar->clearAvatar(); }
void InviteMember::loadAvatar() { avatar->loadAvatar(); }

// Emits the state the user wants, not the present one, and does not flip the row. The popup
// answers through setSelected, so a contact that could not be added stays unticked.
void InviteMember::onSelectButtonClicked() {
  if (selectButton && !removeMode) emit onSelect(!selected, userId);
}

// A left click on the row itself counts the same as one on the circle.
void InviteMember::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) onSelectButtonClicked();
}

void InviteMember::onRemoveClicked() { emit onRemove(userId); }

// Builds the whole popup with an empty selection. A timer can be passed in for the search delay;
// otherwise the system one is used. Closing, cancelling, inviting, mailing and the end of the
// meeting all finish in hideAndClear.
YInviteMeetingPopup::YInviteMeetingPopup(QWidget* parent, YUiEventCallback* uiCallback, KitTimer* timer)
    : YModal(parent), uiCallback(uiCallback), timer_(timer ? timer : KitTimer::system()) {
  initKitResources();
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
  // textChanged also fires when code changes the text, which is why clearSelection blocks the
  // signals of this field.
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
  // Serves as a fixed-size holder for the scroll area, which is its child. Hiding it hides the
  // list as well and leaves the place to the label for no results.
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
  contactList = new QScrollArea(friendsArea);
  contactList->setFixedSize(191, 275);
  contactList->setFrameShape(QFrame::NoFrame);
  contactList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The native bar is not drawn but still keeps the scroll range and position, and it is handed to
  // the custom scroll bar below.
  contactList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  contactList->setWidgetResizable(true);
  contactList->setStyleSheet("QScrollArea {border: none; background: white;}");
  contactList->viewport()->setStyleSheet("background: white;");
  auto* contactScrollbar = new VerticalScrollbar(contactList, contactList->verticalScrollBar());
  contactScrollbar->setMinimumHandle(40);
  contactScrollbar->setRightMargin(2);
  contactScrollbar->setBarWidth(8);
  auto* contactInner = new QWidget();
  contactInner->setStyleSheet("QWidget {background-color: white;}");
  contactLayout = new QVBoxLayout(contactInner);
  contactLayout->setContentsMargins(0, 0, 0, 0);
  contactLayout->setSpacing(0);
  contactLayout->setAlignment(Qt::AlignTop);
  contactList->setWidget(contactInner);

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
  // Sets the header to a count of zero and shows the hint in place of the empty chip area.
  updateChosenTexts();

  connect(SignalSender::instance(), &SignalSender::actionEndMeeting, this, &YInviteMeetingPopup::hideAndClear);
  connect(SignalSender::instance(), SIGNAL(actionChangeLanguage()), this, SLOT(onChangeLanguage()));
}

void YInviteMeetingPopup::setButtons() { setButtonTexts(text(104), 0, text(105), 2, text(79), 1); }

void YInviteMeetingPopup::onChangeLanguage() {
  setTitle(text(103));
  setButtons();
  searchInput->setPlaceholderText(text(124));
  updateChosenTexts();
  friendsHeader->setText(text(107));
  noChoiceLabel->setText(text(126));
  noResultsLabel->setText(text(125));
}

// Puts the number of chosen contacts into the translated header, so with three chips "%1" becomes
// "3". The hint and the chip area exclude each other. Call it after every change to the chosen
// map.
void YInviteMeetingPopup::updateChosenTexts() {
  chosenHeader->setText(text(108).replace("%1", QString("%1").arg(chosen.size(), 0, 10, QChar(' '))));
  noChoiceLabel->setVisible(chosen.isEmpty());
  chosenArea->setVisible(!chosen.isEmpty());
}

// Inviting needs at least one chosen contact.
void YInviteMeetingPopup::refreshPrimary() { setButtonState(!chosen.isEmpty(), 1); }

// Builds a sorted snapshot of the friend list, filtered by the query when onlyMatches is set. A
// null list gives an empty result and null entries are skipped. Ticks come from the chosen map, so
// a contact chosen before a search is still ticked in its result.
QList<YInviteMeetingPopup::Contact> YInviteMeetingPopup::contactsOf(bool onlyMatches, const QString& query) const {
  QList<Contact> out;
  if (!friendList) return out;
  for (const auto& [id, info] : friendList->friends) {
    if (!info) continue;
    const QString name = QString::fromStdString(info->name);
    if (onlyMatches && !matches(name, query)) continue;
    Contact c;
    c.id = QString::fromStdString(id);
    c.avatarUrl = QString::fromStdString(info->avatarUrl);
    c.name = name;
    c.selected = chosen.contains(id);
    out.push_back(c);
  }
  // Sorting on the folded, lower-case name puts "Đức" under d, before "Em"; by plain code units it
  // would come after z. The stable sort keeps contacts whose folded names are equal in the order
  // of the friend map.
  std::stable_sort(out.begin(), out.end(), [](const Contact& a, const Contact& b) {
    return fold(a.name).toLower() < fold(b.name).toLower();
  });
  return out;
}

// Replaces all rows. The old ones leave the layout at once and are deleted later by the event
// loop; clearing contactRows keeps listRow from finding them meanwhile. An empty list shows the
// label for no results in place of the list.
void YInviteMeetingPopup::showContacts(const QList<Contact>& contacts) {
  for (InviteMember* row : contactRows) {
    contactLayout->removeWidget(row);
    row->deleteLater();
  }
  contactRows.clear();
  shownContacts = contacts;
  for (const Contact& c : contacts) {
    auto* row = new InviteMember(contactList->widget());
    row->setFixedWidth(181);
    row->setUserId(c.id);
    row->setName(c.name);
    row->setAvatarUrl(c.avatarUrl, false);
    row->setSelected(c.selected);
    connect(row, &InviteMember::onSelect, this, &YInviteMeetingPopup::onAddItem);
    contactLayout->addWidget(row);
    contactRows.push_back(row);
  }
  contactList->verticalScrollBar()->setValue(0);
  noResultsLabel->setVisible(contacts.isEmpty());
  friendsArea->setVisible(!contacts.isEmpty());
}

// Starts from the full list and does not apply text already in the search field. Contacts still in
// the chosen map come up ticked.
void YInviteMeetingPopup::setFriendList(std::shared_ptr<YFriendListInfo> list) {
  friendList = std::move(list);
  allContacts = contactsOf(false, QString());
  showContacts(allContacts);
  refreshPrimary();
  searchInput->setFocus();
}

// Waits for a pause in typing. Each change raises the generation, and a timer acts only if its own
// number is still the latest. With keys at 0, 100 and 200 ms the timers end at 300, 400 and 500
// ms, and only the last one searches.
void YInviteMeetingPopup::doSearch(const QString&) {
  const unsigned generation = ++searchGeneration;
  timer_->callAfter(300, this, [this, generation] {
    if (generation == searchGeneration) onSearchTimeout();
  });
}

void YInviteMeetingPopup::onSearchTimeout() {
  const QString query = searchInput->text().trimmed();
  if (query.isEmpty()) {
    // The cached list keeps its order but may hold old ticks, so they are refreshed from the
    // chosen map before the rows are rebuilt.
    for (Contact& c : allContacts) c.selected = chosen.contains(c.id.toStdString());
    showContacts(allContacts);
    return;
  }
  if (!friendList) return;
  showContacts(contactsOf(true, query));
}

QStringList YInviteMeetingPopup::listedIds() const {
  QStringList out;
  for (const Contact& c : shownContacts) out << c.id;
  return out;
}

InviteMember* YInviteMeetingPopup::listRow(const QString& id) const {
  for (InviteMember* row : contactRows)
    if (row->id() == id) return row;
  return nullptr;
}

// Updates the cached full list, the shown list and the visible row together, so they agree until
// the next rebuild. The row may be missing when a search has filtered the contact out. Ids come
// from map keys and are unique, so the first hit ends each inner loop.
void YInviteMeetingPopup::markSelected(const QString& id, bool selected) {
  for (QList<Contact>* list : {&allContacts, &shownContacts})
    for (Contact& c : *list)
      if (c.id == id) {
        c.selected = selected;
        break;
      }
  if (InviteMember* row = listRow(id)) row->setSelected(selected);
}

// Handles both directions of a click on a row. An id that is already chosen, or has no entry in
// the friend list, adds no chip, and the row is then not marked.
void YInviteMeetingPopup::onAddItem(bool isSelect, QString userId) {
  if (!isSelect) {
    onRemoveItem(userId);
    return;
  }
  const std::string id = userId.toStdString();
  if (!chosen.contains(id) && friendList) {
    auto it = friendList->friends.find(id);
    if (it != friendList->friends.end() && it->second) {
      auto* chip = new InviteMember(userId, nullptr);
      chip->setRemoveMode(true);
      chip->setAvatarUrl(QString::fromStdString(it->second->avatarUrl), true);
      chip->setName(QString::fromStdString(it->second->name));
      // The area is 209 pixels wide, so a chip gets 189, leaving room for the 8 pixel scroll bar
      // and its margin of 2.
      chip->setFixedWidth(chosenArea->width() - 20);
      connect(chip, &InviteMember::onRemove, this, &YInviteMeetingPopup::onRemoveItem);
      chosen[id] = chip;
      // The chip was made without a parent; adding it to the layout gives it the inner widget as
      // parent, which then owns it. The chosen map holds a plain pointer.
      chosenLayout->addWidget(chip);
      updateChosenTexts();
      markSelected(userId, true);
    }
  }
  refreshPrimary();
}

// Reached from the chip's remove button and from unticking a row. For an id without a chip the
// lookup gives null, and just the marks are reset.
void YInviteMeetingPopup::onRemoveItem(QString userId) {
  const std::string id = userId.toStdString();
  if (InviteMember* chip = chosen.value(id)) {
    chosenLayout->removeWidget(chip);
    chosen.remove(id);
    // The chip may be the sender of the signal being handled, so it must outlive this call.
    chip->deleteLater();
    updateChosenTexts();
  }
  markSelected(userId, false);
  refreshPrimary();
}

void YInviteMeetingPopup::invite() {
  if (uiCallback) {
    // The ids are copied out before hideAndClear empties the map. With nothing chosen, or without
    // a callback, the popup simply closes.
    std::vector<std::string> ids(chosen.keyBegin(), chosen.keyEnd());
    if (!ids.empty()) uiCallback->OnUiInviteMembers(ids);
  }
  hideAndClear();
}

void YInviteMeetingPopup::hideAndClear() {
  hideModal();
  clearSelection();
}

// Empties both columns and the search field but keeps the friendList pointer. The order matters at
// the end, where the visibility set by showContacts for an empty list is put back.
void YInviteMeetingPopup::clearSelection() {
  for (InviteMember* chip : chosen) {
    chosenLayout->removeWidget(chip);
    chip->deleteLater();
  }
  chosen.clear();
  updateChosenTexts();
  allContacts.clear();
  showContacts({});
  {
    // Without the blocker, clearing the field would start a new delayed search.
    QSignalBlocker quiet(searchInput);
    searchInput->clear();
  }
  // Cancels a search still waiting on its timer. It would otherwise find an empty query and an
  // empty contact list, and bring up the label for no results.
  ++searchGeneration;
  // showContacts with an empty list has just shown the label for no results and hidden the list
  // area; the cleared popup should show neither state of a failed search.
  noChoiceLabel->show();
  chosenArea->hide();
  noResultsLabel->hide();
  friendsArea->show();
}

}  // namespace kestro_native
