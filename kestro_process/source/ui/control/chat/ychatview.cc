/*
 * Shows chat messages as rows of a list box, and the unread count on the chat button.
 * ChatViewModel wraps message data it does not own in list items and forwards the data's change
 * tokens to them. A YItemMessageUIContainer borrows a YItemMessageUI from the widget registry when
 * bound, fills it with setData(), applies later tokens to it and hands it back in
 * releaseContent(). Row heights are computed from the text, the name row and the time line, so a
 * change to any of these must end in rowSize() being asked again.
 */
#include "kestro_process/source/ui/control/chat/ychatview.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/base/stylesheethelpers.h"
#include "kestro_process/source/ui/control/chat/chatresources.h"
#include "kestro_process/source/ui/kit/uiwidgetregistry.h"
#include "kestro_process/source/ui/kit/kitstyle.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/smallwidgets.h"
#include "kestro_process/source/ui/kit/yavatar.h"
#include "kestro_process/source/ui/kit/yraisehand.h"

namespace kestro_native {

namespace {

QString chatViewText(int key) { return LanguageManager::instance().getText(key); }
QString fromStd(const std::string& s) { return QString::fromStdString(s); }


// These heights and gaps are used twice: the row's constructor lays the widgets out with them, and
// bubbleHeight() and rowSize() add them up. Both uses must agree or content is cut off.
constexpr int kNameRowHeight = 24;
constexpr int kNameGap = 5;
constexpr int kTimeHeight = 15;
constexpr int kTimeGap = 7;
constexpr int kCursorRoom = 4;

}  // namespace

// Falls back from the name in the message to the cached user name and then to the sender's id, so
// the result is empty just when all three are.
QString senderNameOf(const YMessage& m) {
  if (!m.senderName.empty()) return QString::fromStdString(m.senderName);
  const std::string known = MeetingUserCache::instance().nameOf(m.fromId);
  return QString::fromStdString(known.empty() ? m.fromId : known);
}

// Compares calendar days in local time, not elapsed time: a message sent at 23:58 and formatted at
// 00:05 shows day and month, although seven minutes have passed.
QString messageTimeText(uint64_t timeMs, const QDateTime& now) {
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(timeMs)).toLocalTime();
  return when.date() == now.toLocalTime().date() ? when.toString("hh:mm") : when.toString("dd/MM");
}

// ------------------------------------------------------------------ model

ChatViewModel::~ChatViewModel() {
  // The message data outlives the items here, and its sink holds a raw pointer to an item about to
  // be destroyed. The data must still exist at this point.
  for (auto& item : items_) item->data()->setChangeSink(nullptr);
}

void ChatViewModel::clearItems() {
  // The list model holds raw pointers to the items, so it lets go of them before items_ frees the
  // objects. The sinks are cut in between, while the items can still be reached.
  model_.clearItems();
  for (auto& item : items_) item->data()->setChangeSink(nullptr);
  items_.clear();
}

void ChatViewModel::insertItem(int row, YItemMessageData* data) {
  auto item = std::make_unique<MessageListItem>(data);
  MessageListItem* raw = item.get();
  // items_ is there for ownership and keeps the order of insertion, not of rows: an item inserted
  // at row 0 after three others is last here but first in the list.
  items_.push_back(std::move(item));
  // Capturing the raw pointer is valid because the item lives on the heap and does not move when
  // the vector grows. The sink is removed before the item is destroyed.
  data->setChangeSink([raw](YItemMessageData*, const char* token) { raw->notifyChanged(QString::fromLatin1(token)); });
  model_.insertItem(row, raw);
}

// ------------------------------------------------------------------ row menu

YMenuMessage::YMenuMessage(QWidget* parent) : YSettingWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 10, 1, 10);
  layout->setSpacing(0);
  layout->setAlignment(Qt::AlignTop);
  const std::pair<MenuMessageCmd::type, int> rows[] = {
      {MenuMessageCmd::AddToNote, 147}, {MenuMessageCmd::CopyText, 148}, {MenuMessageCmd::SelectAllText, 146}};
  for (const auto& [command, key] : rows) {
    auto* row = new YItemContextMenu(false, 0, this);
    row->setText(chatViewText(key));
    // A structured binding cannot be captured by a C++17 lambda, so the command is copied into a
    // plain variable.
    const MenuMessageCmd::type c = command;
    connect(row, &ClickableWidget::mouseClicked, this, [this, c] {
      // The command is emitted before the menu closes; closing in turn hides the row's more
      // button.
      emit selectAction(c);
      close();
    });
    layout->addWidget(row);
  }
  // Three rows of 30 pixels plus the top and bottom margins of 10 give 110. Another command needs
  // a larger count here.
  setFixedSize(180, 3 * 30 + 20);
}

// ------------------------------------------------------------------ row widget

YItemMessageUI::YItemMessageUI(QWidget* parent) : QFrame(parent) {
  initChatResources();
  setObjectName("transcript_item");
  setStyleSheet("QFrame#transcript_item {background: white; border:none;}");
  setFixedWidth(kRowWidth);
  setMinimumHeight(60);
  setCursor(Qt::PointingHandCursor);
  // The row filters its own events and those of its text, so that eventFilter() can drop the
  // selection when either loses focus.
  installEventFilter(this);
  connect(SignalSender::instance(), &SignalSender::actionChangeLanguage, this,
          &YItemMessageUI::onActionChangeLanguage);

  auto* rowLayout = new QHBoxLayout(this);
  rowLayout->setContentsMargins(10, 2, 10, 2);
  rowLayout->setSpacing(10);
  rowLayout->setAlignment(Qt::AlignLeft);

  auto* avatarColumn = new QFrame(this);
  // The fixed width keeps bubbles aligned between rows with and without an avatar.
  avatarColumn->setFixedWidth(32);
  avatarLayout_ = new QVBoxLayout(avatarColumn);
  avatarLayout_->setContentsMargins(0, 0, 0, 0);
  avatarLayout_->setSpacing(0);
  avatarLayout_->setAlignment(Qt::AlignTop);
  avatarLayout_->addSpacing(8);
  avatar_ = new YAvatar(avatarColumn);
  avatar_->setAvatarSize(32);
  avatarLayout_->addWidget(avatar_);
  avatarSpacer_ = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
  avatarLayout_->addSpacerItem(avatarSpacer_);
  rowLayout->addWidget(avatarColumn, 0, Qt::AlignTop);

  auto* content = new QFrame(this);
  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  contentLayout->setSpacing(kNameGap);
  contentLayout->setAlignment(Qt::AlignTop);

  nameRow_ = new QFrame(content);
  nameRow_->setFixedHeight(kNameRowHeight);
  auto* nameLayout = new QHBoxLayout(nameRow_);
  nameLayout->setContentsMargins(0, 0, 0, 0);
  nameLayout->setSpacing(0);
  nameLayout->setAlignment(Qt::AlignLeft);
  sender_ = new YTextLabel(nameRow_);
  // The line is shown as rich text, so whatever setSenderLine() puts into it from user names has
  // to be escaped.
  sender_->setTextFormat(Qt::RichText);
  sender_->setCursor(Qt::ArrowCursor);
  sender_->setFixedHeight(15);
  sender_->setMinimumWidth(60);
  sender_->setElideEnabled(false);
  sender_->setStyleSheet("QLabel {   color: #72808e;    background-color: transparent; }");
  nameLayout->addWidget(sender_, 1, Qt::AlignBottom);
  contentLayout->addWidget(nameRow_);

  auto* bubbleRow = new QHBoxLayout();
  bubbleRow->setContentsMargins(0, 0, 0, 0);
  bubbleRow->setSpacing(6);
  bubbleRow->setAlignment(Qt::AlignLeft);
  bubble_ = new QFrame(content);
  auto* bubbleLayout = new QVBoxLayout(bubble_);
  bubbleLayout->setAlignment(Qt::AlignTop);
  bubbleLayout->setSpacing(0);
  bubbleLayout->setContentsMargins(10, 10, 10, 10);
  text_ = new YParagraph(bubble_);
  text_->installEventFilter(this);
  bubbleLayout->addWidget(text_, 1);
  bubbleLayout->addSpacing(kTimeGap);
  time_ = new YTextLabel(bubble_);
  time_->setElideEnabled(false);
  time_->setStyleSheet("QLabel {color: #abb4bc; background-color: transparent; font-size: 13px;}");
  time_->setFixedSize(50, kTimeHeight);
  bubbleLayout->addWidget(time_);
  bubbleRow->addWidget(bubble_, 1);

  auto icon = [this](const char* path, int size) {
    auto* b = new YSvgButton(this);
    b->setButtonSize(size, size);
    b->setIconSize(size, size);
    b->setIcon(path);
    b->setBackgroundColor(Qt::transparent);
    b->setCursor(Qt::ArrowCursor);
    // Starts hidden; setData() shows the lock for a private message and the error icon for a
    // failed one.
    b->hide();
    return b;
  };
  lock_ = icon(kChatIconLock, 14);
  error_ = icon(kChatIconError, 14);
  bubbleRow->addWidget(lock_, 0, Qt::AlignVCenter);
  bubbleRow->addWidget(error_, 0, Qt::AlignVCenter);
  more_ = new YSvgButton(this);
  more_->setButtonSize(24, 24);
  more_->setIconSize(24, 24);
  more_->setTintedIcon(kChatIconRowMore, QColor("#abb4bc"));
  more_->setTintedHoverIcon(kChatIconRowMore, QColor(kAccentColor));
  more_->setBackgroundColor(Qt::transparent);
  more_->hide();
  connect(more_, &ClickableWidget::mouseClicked, this, &YItemMessageUI::openMenu);
  bubbleRow->addWidget(more_, 0, Qt::AlignVCenter);
  bubbleRow->addStretch(1);
  contentLayout->addLayout(bubbleRow);
  rowLayout->addWidget(content, 1);
}

void YItemMessageUI::setData(YItemMessageData* item) {
  // Stored before the checks: passing null is how a pooled row lets go of its message, and the
  // setters called below read item_. After null the old text stays in the widgets, but the
  // handlers find no item and do nothing.
  item_ = item;
  if (!item || !item->message()) return;
  const YMessage& m = *item->message();
  const bool own = MeetingUserCache::instance().isMe(m.fromId);
  const bool priv = !m.toIds.empty();
  const QString body = fromStd(m.message);
  // A private message shows the lock beside the bubble, so the widest bubble gives up the lock's
  // width and the 6 pixels of spacing before it.
  const int limit = priv ? kBubbleMax - (lock_->width() + 6) : kBubbleMax;
  // The text's advance plus the bubble's margins, and room for the text cursor so that a line
  // that fits is not wrapped.
  const int width = qBound(60, text_->fontMetrics().horizontalAdvance(body) + 20 + kCursorRoom, limit);
  // A 100-pixel text gives a bubble of 100 + 20 + 4 = 124, a 12-pixel text is raised to 60, and a
  // long one stops at the limit and wraps.
  bubble_->setFixedWidth(width);
  // The 20 pixels are the bubble layout's left and right margins of 10.
  text_->setFixedWidth(width - 20);
  text_->setText(body);
  bubble_->setStyleSheet(own ? ownMessageBubbleStyleSheet("QFrame") : otherMessageBubbleStyleSheet("QFrame"));
  setShowTime(item->showTime());
  setShowAvatar(item->showAvatar());
  setShowName(item->showName());
  setFailed(item->status() == 1);
  lock_->setVisible(priv);
  if (item->showAvatar()) {
    avatar_->setInitials(senderNameOf(m), fromStd(m.fromId));
    avatar_->setAvatarUrl(fromStd(m.senderAvatar), true);
  }
  if (item->showTime()) time_->setText(timeShown());
  if (item->showName()) setSenderLine();
  // Comes last because the height depends on the wrapped text and on whether the time is shown,
  // both settled above.
  bubble_->setFixedHeight(bubbleHeight());
}

// Formats the time on first use and stores it in the item rather than in the row, so that another
// row bound to the same item later reads the same text. A clock in now_ replaces the system time.
QString YItemMessageUI::timeShown() const {
  if (!item_) return QString();
  if (item_->cachedTimeText().empty()) {
    const QDateTime now = now_ ? now_() : QDateTime::currentDateTime();
    item_->setCachedTimeText(messageTimeText(item_->time(), now).toStdString());
  }
  return fromStd(item_->cachedTimeText());
}

int YItemMessageUI::bubbleHeight() const {
  // isHidden() tells whether the time itself was hidden. isVisible() would also be false while the
  // row is not on screen yet, which is when it is measured. Text 18 high gives 18 + 22 + 20 = 60
  // with the time and 38 without; the 20 is the bubble's vertical margins.
  return text_->height() + (time_->isHidden() ? 0 : kTimeHeight + kTimeGap) + 20;
}

void YItemMessageUI::setSenderLine() {
  if (!item_ || !item_->message()) return;
  const YMessage& m = *item_->message();
  const QFont font = sender_->font();
  const bool own = MeetingUserCache::instance().isMe(m.fromId);
  const bool priv = !m.toIds.empty();
  // Names are user input: elided as plain text, then escaped for the rich-text line.
  auto name = [&](const QString& raw, int w) { return elideText(raw, font, w, Qt::ElideRight).toHtmlEscaped(); };
  QString line;
  // A private message has at least one recipient id, so front() is valid; the first one is named.
  // Names set into a phrase get 100 or 110 pixels, a name standing alone gets 220.
  if (own && priv) line = chatViewText(196).arg(name(fromStd(MeetingUserCache::instance().nameOf(m.toIds.front())), 100));
  else if (own) line = chatViewText(199).toHtmlEscaped();
  else if (priv) line = chatViewText(195).arg(name(senderNameOf(m), 110));
  else line = name(senderNameOf(m), 220);
  sender_->setText(line);
}

QString YItemMessageUI::senderLineText() const { return sender_->fullText(); }

void YItemMessageUI::setShowTime(bool on) {
  time_->setVisible(on);
  if (on && item_) time_->setText(timeShown());
  // The time line is part of the bubble's height, so the container has to fit itself again.
  emit changeSize();
}

void YItemMessageUI::setShowName(bool on) {
  nameRow_->setVisible(on);
  if (on) setSenderLine();
  emit changeSize();
}

void YItemMessageUI::setShowAvatar(bool on) {
  avatar_->setVisible(on);
  if (on) {
    avatarSpacer_->changeSize(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
    if (item_ && item_->message())
      avatar_->setInitials(senderNameOf(*item_->message()), fromStd(item_->message()->fromId));
  } else {
    // The spacer takes over the hidden avatar's height, so the column measures the same in both
    // states.
    avatarSpacer_->changeSize(avatar_->width() + 10, avatar_->width(), QSizePolicy::Minimum, QSizePolicy::Minimum);
  }
  // A spacer changed after it was added to a layout has no effect until that layout is
  // invalidated.
  avatarLayout_->invalidate();
}

void YItemMessageUI::setFailed(bool on) { error_->setVisible(on); }

// Measures and applies in one step: it fixes the bubble's height and the row's height and returns
// the size. With the name shown and a bubble of 60 the row is 29 + 60 + 4 = 93; without the name a
// bubble of 38 gives 42, raised to 60. The 4 is the row's top and bottom margins.
QSize YItemMessageUI::rowSize() {
  bubble_->setFixedHeight(bubbleHeight());
  const int h = qMax(60, (nameRow_->isHidden() ? 0 : kNameRowHeight + kNameGap) + bubble_->height() + 4);
  setFixedHeight(h);
  return QSize(kRowWidth, h);
}

void YItemMessageUI::openMenu() {
  // Built on first use and kept for later openings. It has no parent, so the row's destroyed
  // signal schedules its deletion.
  if (!menu_) {
    menu_ = new YMenuMessage(nullptr);
    connect(menu_, &YMenuMessage::selectAction, this, &YItemMessageUI::runCommand);
    connect(menu_, &YSettingWidget::closePopup, more_, &QWidget::hide);
    // leaveEvent() leaves the button visible while the menu is open, so the closing menu has to
    // hide it.
    connect(menu_, &QMenu::aboutToHide, more_, &QWidget::hide);
    connect(this, &QObject::destroyed, menu_, &QObject::deleteLater);
  }
  menu_->move(mapToGlobal(QPoint(more_->x() + more_->width() + 50, more_->y())));
  menu_->show();
}

void YItemMessageUI::runCommand(MenuMessageCmd::type command) {
  // The row may have been released to the pool while its menu was open; then there is no message
  // to act on.
  if (!item_ || !item_->message()) return;
  const QString body = fromStd(item_->message()->message);
  switch (command) {
    case MenuMessageCmd::CopyText: QApplication::clipboard()->setText(body); break;
    case MenuMessageCmd::AddToNote: emit addNote(body); break;
    case MenuMessageCmd::SelectAllText: text_->selectAll(); break;
  }
}

void YItemMessageUI::onActionChangeLanguage() {
  // A hidden name row needs no update now: setShowName() builds the line anew when it is turned
  // on.
  if (item_ && item_->showName()) setSenderLine();
}

void YItemMessageUI::enterEvent(QEvent* event) {
  more_->show();
  QFrame::enterEvent(event);
}

void YItemMessageUI::leaveEvent(QEvent* event) {
  // Moving the pointer into the open menu also leaves the row; the button stays until the menu
  // hides.
  if (!menu_ || !menu_->isVisible()) more_->hide();
  QFrame::leaveEvent(event);
}

bool YItemMessageUI::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == this || watched == text_) && event->type() == QEvent::FocusOut) {
    // textCursor() returns a copy, so the cleared selection takes effect when the cursor is set
    // back.
    QTextCursor cursor = text_->textCursor();
    cursor.clearSelection();
    text_->setTextCursor(cursor);
  }
  return QFrame::eventFilter(watched, event);
}

// ------------------------------------------------------------------ row container

YItemMessageUIContainer::YItemMessageUIContainer(YChatView* owner, QWidget* parent)
    : YListBoxUIContainer(parent), owner_(owner) {}

YListBoxUIContainer* YItemMessageUIContainer::createRow() { return new YItemMessageUIContainer(owner_); }

QSize YItemMessageUIContainer::bindRow(const QModelIndex& index) {
  auto* item = AbstractItemModel::itemAt<MessageListItem>(index);
  // The row width is -1 until the list sets it, and a widget size must not be negative.
  const int w = qMax(rowWidth(), 0);
  if (!owner_ || !item || !item->isRowVisible()) {
    // The row widget is hidden but kept, so showing the item again does not need another one from
    // the registry.
    if (row_) row_->hide();
    setFixedSize(w, 1);
    return size();
  }
  if (item->rowKind() != BaseYListBoxDataItem::kRegularRow) return size();
  if (!row_) {
    // Taken on the first bind that shows an item. The list id picks the pool and is used again in
    // releaseContent(), so it must be set before binding and stay the same until release. The cast
    // relies on the factory registered by YChatView.
    row_ = static_cast<YItemMessageUI*>(UiWidgetRegistry::instance()->takeItemMessageUI(listId()));
    row_->setParent(this);
    row_->installEventFilter(owner_);
  }
  row_->setData(item->data());
  row_->move(0, 0);
  row_->show();
  // Links the row's signals at once, without waiting for the list to come to rest.
  onScrollStopped();
  // rowSize() is asked after setData(), which decides what it measures. The width does not go
  // below kRowWidth even in a narrower list.
  const QSize s(qMax(w, YItemMessageUI::kRowWidth), row_->rowSize().height());
  setFixedSize(s);
  return s;
}

void YItemMessageUIContainer::onItemPropertyChanged(BaseYListBoxDataItem* item, const QString& token) {
  auto* message = static_cast<MessageListItem*>(item);
  if (!row_ || !message) return;
  YItemMessageData* data = message->data();
  // The tokens are the strings the message data passes to its change sink, so both sides must
  // spell them alike. An unknown token changes nothing but still leads to a new measurement.
  if (token == QLatin1String("changeShowAvatarMsg")) row_->setShowAvatar(data->showAvatar());
  else if (token == QLatin1String("changeShowNameMsg")) row_->setShowName(data->showName());
  else if (token == QLatin1String("changeShowTimeMsg")) row_->setShowTime(data->showTime());
  else if (token == QLatin1String("changeStatusMessage")) row_->setFailed(data->status() == 1);
  // Needed for the avatar and status changes, which do not emit changeSize themselves.
  onChangeSize();
}

void YItemMessageUIContainer::onChangeSize() {
  // The container keeps its width and follows the height of the row.
  if (row_) setFixedSize(width(), row_->rowSize().height());
}

void YItemMessageUIContainer::releaseContent() {
  // Makes a second release harmless: the row is already back in the pool and may belong to another
  // container.
  if (!row_) return;
  row_->removeEventFilter(owner_);
  disconnect(row_, nullptr, this, nullptr);
  // A pooled row keeps listening for language changes while its message may go (the chat is
  // cleared at the meeting's end): it lets go of the message with the container.
  row_->setData(nullptr);
  UiWidgetRegistry::instance()->recycleItemMessageUI(row_, listId());
  // After recycling the row may be handed to another container, so it must not be reached from
  // here any more.
  row_ = nullptr;
}

QWidget* YItemMessageUIContainer::contentWidget() const { return row_; }

void YItemMessageUIContainer::onScrollStopped() {
  // Also called from bindRow(), so it can run many times for one row. Cutting the links before
  // making them leaves a single one of each; otherwise one addNote would be delivered several
  // times.
  if (!row_ || !owner_) return;
  // Pooled rows move between containers: each is linked only to the one holding it.
  disconnect(row_, &YItemMessageUI::addNote, nullptr, nullptr);
  disconnect(row_, &YItemMessageUI::changeSize, nullptr, nullptr);
  connect(row_, &YItemMessageUI::addNote, owner_, &YChatView::addNote);
  connect(row_, &YItemMessageUI::changeSize, this, &YItemMessageUIContainer::onChangeSize);
}

// ------------------------------------------------------------------ view

YChatView::YChatView(QWidget* parent, KitTimer* timer)
    : QFrame(parent), timer_(timer ? timer : KitTimer::system()) {
  // The static makes this run once per process, with the first view. It has to happen before a
  // container asks the registry for a message row.
  static const bool factory = [] {
    UiWidgetRegistry::instance()->setFactory(UiWidgetRegistry::RowKind::itemMessage,
                                             [] { return new YItemMessageUI(); });
    return true;
  }();
  (void)factory;
  list_ = new YListBox<MessageListItem>(this, QSize(300, 50), true);
  prototype_ = new YItemMessageUIContainer(this, this);
  prototype_->hide();
  list_->setPrototype(prototype_);
  list_->setStyleSheet("QFrame {border: none;}");
  list_->setLayoutWhenHidden(true);
}

void YChatView::setItemModel(ChatViewModel* model) {
  // Null is ignored and does not detach the view, which goes on using the model it has.
  if (!model || model == model_) return;
  model_ = model;
  list_->setItemModel(model->listModel());
}

// Goes from index to item to the container that holds it. The result is null when the index has no
// item or its row is not held by a container now, for example when scrolled out of view.
YItemMessageUI* YChatView::row(int index) const {
  if (!model_) return nullptr;
  MessageListItem* item = model_->listItem(index);
  YListBoxUIContainer* container = item ? list_->rowOf(item->itemId()) : nullptr;
  return container ? static_cast<YItemMessageUI*>(container->contentWidget()) : nullptr;
}

void YChatView::scrollToBottomLater() {
  // The jump happens 100 ms after the call, so a caller cannot count on the new position on
  // return. Passing this ties the callback to the view.
  timer_->callAfter(100, this, [this] { list_->scrollToBottom(); });
}

void YChatView::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // The list is in no layout, so its size has to follow the view here.
  list_->setFixedSize(event->size());
}

// ------------------------------------------------------------------ chat button

YChatButton::YChatButton(QWidget* parent) : YSvgButton(parent) { updateBadge(); }

void YChatButton::setUnread(int n) {
  unread_ = n;
  updateBadge();
}

void YChatButton::updateBadge() {
  if (unread_ > 0) {
    // The badge is created with the first positive count and reused after that; zero or less hides
    // it.
    if (!badge_) {
      badge_ = new YIconUnread(this);
      badge_->setFixedSize(20, 18);
      QFont f = font();
      f.setPixelSize(12);
      badge_->setFont(f);
      // Placed from the right edge: in a button 48 wide with badgeRight_ at 4, the 20-wide badge
      // starts at 48 - 4 - 20 = 24. resizeEvent() repeats this when the width changes.
      badge_->move(width() - badgeRight_ - badge_->width(), badgeTop_);
    }
    badge_->show();
    badge_->raise();
    badge_->setCount(unread_);
  } else if (badge_) {
    badge_->hide();
  }
}

void YChatButton::resizeEvent(QResizeEvent* event) {
  YSvgButton::resizeEvent(event);
  if (badge_) badge_->move(event->size().width() - badgeRight_ - badge_->width(), badgeTop_);
}

}  // namespace kestro_native
