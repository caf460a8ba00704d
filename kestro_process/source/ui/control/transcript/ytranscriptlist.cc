/*
 * Shows a transcript as a list box of spoken lines and separators. bindRow turns a model item into
 * a row: the container takes a line or separator widget from the shared registry, fills it, and
 * reports the row's size, and releaseContent hands the widget back for reuse. A line's addNote
 * signal is passed on to the list's own addNote. The list also keeps the view at the newest row,
 * unless the user has scrolled away from the bottom.
 */
#include "kestro_process/source/ui/control/transcript/ytranscriptlist.h"

#include <cstdlib>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/control/chat/chatresources.h"
#include "kestro_process/source/ui/kit/uiwidgetregistry.h"
#include "kestro_process/source/ui/kit/kitstyle.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/smallwidgets.h"
#include "kestro_process/source/ui/kit/yavatar.h"

namespace kestro_native {

namespace {
QString listText(int key) { return LanguageManager::instance().getText(key); }
}  // namespace

// Reads the first ten characters as seconds since the epoch and gives local time as HH:MM. A
// 13-digit millisecond stamp works as well, since its first ten digits are the seconds. Empty
// text, or text that does not start with a number, gives a null string.
QString transcriptTimeText(const std::string& ts) {
  const std::string head = ts.substr(0, 10);
  char* end = nullptr;
  const long long seconds = std::strtoll(head.c_str(), &end, 10);
  if (end == head.c_str()) return QString();
  const QTime t = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().time();
  // Pads to two digits: 9 hours and 5 minutes become 09:05.
  auto two = [](int v) { return v < 10 ? QStringLiteral("0%1").arg(v) : QStringLiteral("%1").arg(v); };
  return QStringLiteral("%1:%2").arg(two(t.hour()), two(t.minute()));
}

// ------------------------------------------------------------------ line row

YTranscriptItem::YTranscriptItem(QWidget* parent) : QFrame(parent) {
  initChatResources();
  setObjectName("transcript_item");
  // The selector names this object because QLabel is a QFrame too; a bare QFrame rule would also
  // colour the labels inside the row.
  setStyleSheet("QFrame#transcript_item {background: white;}QFrame#transcript_item:hover {background: #f4f5f7}");
  setCursor(Qt::PointingHandCursor);
  setFixedWidth(300);
  auto* main = new QHBoxLayout(this);
  main->setSpacing(10);
  main->setContentsMargins(16, 16, 16, 16);
  auto* column = new QVBoxLayout();
  column->setContentsMargins(0, 0, 0, 0);
  column->setAlignment(Qt::AlignTop);
  column->setSpacing(0);
  auto* nameRow = new QHBoxLayout();
  nameRow->setContentsMargins(0, 0, 0, 0);
  nameRow->setAlignment(Qt::AlignLeft);
  nameRow->setSpacing(0);

  avatar_ = new YAvatar(this);
  avatar_->setAvatarSize(36);
  avatar_->setFixedSize(36, 36);
  name_ = new QLabel(this);
  name_->setTextFormat(Qt::PlainText);
  QFont nameFont = name_->font();
  nameFont.setFamily(kUiFontFamily);
  nameFont.setWeight(75);
  nameFont.setPixelSize(14);
  name_->setFont(nameFont);
  // 17 px high (the name, the time and the add button) rather than 15: the 14 px font of this
  // family is 17 px from ascent to descent, and a 15 px label cuts the descenders off.
  name_->setFixedHeight(17);
  time_ = new QLabel(this);
  time_->setStyleSheet("color: #72808e;");
  time_->setFixedSize(50, 17);
  time_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  add_ = new QPushButton(this);
  add_->setIcon(QIcon(QPixmap(kChatIconRowMore).scaled(15, 15, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  add_->setIconSize(QSize(15, 15));
  add_->setStyleSheet("border: none; background: transparent; margin-top: 3px;");
  add_->setFixedSize(15, 17);
  // Zero width keeps the button in the layout without taking space; enterEvent widens it.
  add_->setFixedWidth(0);
  text_ = new YParagraph(this);
  // What a 300 wide row leaves: 300 less 32 for the margins, 36 for the avatar and 10 for the
  // spacing.
  text_->setFixedWidth(222);
  // Lets hover and double clicks on the paragraph reach the row.
  text_->setAttribute(Qt::WA_TransparentForMouseEvents);

  nameRow->addWidget(name_);
  nameRow->addStretch(1);
  nameRow->addWidget(time_);
  nameRow->addWidget(add_);
  column->addLayout(nameRow);
  column->addSpacing(3);
  column->addWidget(text_, 1);
  main->addWidget(avatar_, 0, Qt::AlignTop);
  main->addLayout(column);

  menu_ = new QMenu(this);
  copy_ = menu_->addAction(listText(148));
  addToNote_ = menu_->addAction(listText(147));
  // The text is read when the action fires, so a reused row copies the line it shows at that
  // moment.
  connect(copy_, &QAction::triggered, this, [this] { QApplication::clipboard()->setText(data_.text()); });
  connect(addToNote_, &QAction::triggered, this, &YTranscriptItem::onAddNote);
  connect(add_, &QPushButton::clicked, this, [this] { menu_->popup(QCursor::pos()); });
  connect(SignalSender::instance(), &SignalSender::actionChangeLanguage, this, &YTranscriptItem::setTexts);
}

// Uses the same text keys as the constructor; the two places must change together.
void YTranscriptItem::setTexts() {
  copy_->setText(listText(148));
  addToNote_->setText(listText(147));
}

// The row keeps its own copy of name, text and time, and the copy and note actions read from that
// copy rather than from the model's item.
void YTranscriptItem::setData(const YTranscriptItemData& data) {
  data_.setDisplayName(data.displayName());
  data_.setText(data.text());
  data_.setTime(data.time());
  name_->setText(data.displayName());
  text_->setText(data.text());
  if (time_) time_->setText(transcriptTimeText(data.time()));
  avatar_->setInitials(data.displayName(), QString());
  avatar_->setAvatarUrl(data.avatar(), true);
}

// The taller of the avatar and the text column, plus 32 for the top and bottom margins. The 3 is
// the gap under the name row: a paragraph 40 high gives 40 + 17 + 3 = 60, so the row is 92. Call
// it after setData, as the text decides the height.
QSize YTranscriptItem::adjustHeight() {
  const int h = qMax(avatar_->height(), text_->height() + name_->height() + 3) + 32;
  setFixedHeight(h);
  return QSize(width(), h);
}

void YTranscriptItem::onAddNote() { emit addNote(data_.text()); }

// The button takes the place of the time while the pointer is over the row. Widths change instead
// of visibility, so both widgets stay in the layout.
void YTranscriptItem::enterEvent(QEvent* event) {
  add_->setFixedWidth(15);
  time_->setFixedWidth(0);
  QFrame::enterEvent(event);
}

void YTranscriptItem::leaveEvent(QEvent* event) {
  add_->setFixedWidth(0);
  time_->setFixedWidth(35);
  QFrame::leaveEvent(event);
}

// A left double click does the same as the menu's note action.
void YTranscriptItem::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit addNote(data_.text());
  QFrame::mouseDoubleClickEvent(event);
}

// ------------------------------------------------------------------ separator row

YTranscriptSep::YTranscriptSep(QWidget* parent) : QFrame(parent) {
  setObjectName("transcript_sep");
  setCursor(Qt::PointingHandCursor);
  setFixedWidth(300);
  setContentsMargins(0, 10, 0, 10);
  label_ = new QLabel(this);
  label_->setTextFormat(Qt::PlainText);
  label_->setContentsMargins(5, 5, 5, 5);
  label_->setStyleSheet(
      "QLabel{border-top-left-radius: 12px; border-top-right-radius: 12px; border-bottom-left-radius: 12px; "
      "border-bottom-right-radius: 12px; background: #72808e; color: white;}");
  auto* layout = new QHBoxLayout(this);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  // The alignment keeps the label at the width of its text; without it the rounded background
  // would stretch over the row.
  layout->addWidget(label_, 1, Qt::AlignCenter);
}

void YTranscriptSep::setText(const QString& t) {
  label_->setText(t);
  label_->show();
  setCursor(Qt::ArrowCursor);
  adjustSize();
}

QString YTranscriptSep::text() const { return label_->text(); }

// ------------------------------------------------------------------ row container

YTranscriptItemContainer::YTranscriptItemContainer(YTranscriptList* owner, QWidget* parent)
    : YListBoxUIContainer(parent), owner_(owner) {}

// The list box gets its rows from the prototype through this call; each new container shares the
// prototype's owner and starts without content.
YListBoxUIContainer* YTranscriptItemContainer::createRow() { return new YTranscriptItemContainer(owner_); }

// Fills the container for one item and returns the size the row takes. It may run again on the
// same container with another item, so every branch must cope with content left from the previous
// one.
QSize YTranscriptItemContainer::bindRow(const QModelIndex& index) {
  auto* item = AbstractItemModel::itemAt<YTranscriptItemData>(index);
  const int w = qMax(rowWidth(), 0);
  if (!owner_ || !item) {
    // Without an owner or item the row becomes a blank strip one pixel high.
    setFixedSize(w, 1);
    return size();
  }
  if (item->rowKind() != BaseYListBoxDataItem::kRegularRow) return size();
  QSize s;
  // A hidden row shrinks to one pixel and keeps its widget; the other branches show it again and
  // set its full size.
  if (!item->isRowVisible()) {
    s = QSize(w, 1);
    if (QWidget* content = contentWidget()) {
      content->hide();
      content->setFixedSize(s);
    }
  } else if (item->isSeparator()) {
    // At most one of line_ and sep_ may be set, so a container that changes kind first gives the
    // other widget back. contentWidget relies on this.
    if (line_) releaseContent();
    if (!sep_) {
      // The cast holds because the list's constructor registered the factory for this kind of row.
      // The same list id is passed again when the widget is recycled.
      sep_ = static_cast<YTranscriptSep*>(UiWidgetRegistry::instance()->takeTranscriptSep(listId()));
      sep_->setParent(this);
      sep_->installEventFilter(owner_);
    }
    sep_->setText(item->separatorText());
    sep_->move(0, 0);
    sep_->show();
    // Measured after the text is set, since the height comes from the label's new size hint.
    s = QSize(w, sep_->sizeHint().height());
    sep_->setFixedSize(s);
  } else {
    if (sep_) releaseContent();
    if (!line_) {
      line_ = static_cast<YTranscriptItem*>(UiWidgetRegistry::instance()->takeTranscriptItem(listId()));
      line_->setParent(this);
      line_->installEventFilter(owner_);
    }
    // Falls back to the default width of 300 while the row has no width yet.
    line_->setFixedWidth(w > 0 ? w : 300);
    line_->setData(*item);
    line_->move(0, 0);
    line_->show();
    s = line_->adjustHeight();
    // Connects the note signal now, so that a freshly bound line works without waiting for a
    // scroll to stop.
    onScrollStopped();
  }
  setFixedSize(s);
  return s;
}

// The event filter goes first, so that a widget waiting for reuse no longer reports to this list.
// The pointers are cleared because the widget may next belong to another row. With no content this
// does nothing.
void YTranscriptItemContainer::releaseContent() {
  if (line_) {
    line_->removeEventFilter(owner_);
    UiWidgetRegistry::instance()->recycleTranscriptItem(line_, listId());
    line_ = nullptr;
  }
  if (sep_) {
    sep_->removeEventFilter(owner_);
    UiWidgetRegistry::instance()->recycleTranscriptSep(sep_, listId());
    sep_ = nullptr;
  }
}

QWidget* YTranscriptItemContainer::contentWidget() const {
  if (line_) return line_;
  return sep_;
}

// Only the width changes here; the height stays as it was until the row is bound again.
void YTranscriptItemContainer::setRowWidth(int width) {
  YListBoxUIContainer::setRowWidth(width);
  if (QWidget* content = contentWidget()) {
    content->setFixedSize(width, content->height());
    setFixedSize(width, content->height());
  }
}

void YTranscriptItemContainer::onScrollStopped() {
  if (!owner_ || !line_) return;
  // Drops all receivers before connecting. This runs repeatedly on the same line, and a reused
  // widget may carry an older connection; a second one would send each note twice.
  disconnect(line_, &YTranscriptItem::addNote, nullptr, nullptr);
  connect(line_, &YTranscriptItem::addNote, owner_, &YTranscriptList::addNote);
}

// ------------------------------------------------------------------ list

YTranscriptList::YTranscriptList(QWidget* parent, KitTimer* timer)
    : QFrame(parent), timer_(timer ? timer : KitTimer::system()) {
  // A static initialised by a lambda registers the factories once per process, when the first list
  // is built and before any row can ask for a widget.
  static const bool factories = [] {
    UiWidgetRegistry::instance()->setFactory(UiWidgetRegistry::RowKind::transcriptItem,
                                             [] { return new YTranscriptItem(); });
    UiWidgetRegistry::instance()->setFactory(UiWidgetRegistry::RowKind::transcriptSep,
                                             [] { return new YTranscriptSep(); });
    return true;
  }();
  (void)factories;
  list_ = new YListBox<YTranscriptItemData>(this, QSize(300, 50), true);
  list_->move(0, 0);
  list_->setAutoScroll(false);
  list_->setEmitViewportRange(true);
  // Parented to the list so that it is destroyed with it, and hidden because it only serves to
  // create rows.
  prototype_ = new YTranscriptItemContainer(this, this);
  prototype_->hide();
  list_->setPrototype(prototype_);
  setStyleSheet("QFrame {border: none;}");
}

void YTranscriptList::setItemModel(YTranscriptModel* model) {
  // A null model is ignored, and setting the current model again does not rebind the list.
  if (!model || model == model_) return;
  model_ = model;
  list_->setItemModel(model);
}

// Gives null for a row outside the model, a row without a container at present, or a container
// that holds no content.
QWidget* YTranscriptList::rowWidget(int row) const {
  if (!model_ || row < 0 || row >= model_->rowCount()) return nullptr;
  YTranscriptItemData* item = model_->items().value(row);
  YListBoxUIContainer* container = item ? list_->rowOf(item->itemId()) : nullptr;
  return container ? container->contentWidget() : nullptr;
}

// On the first show it waits for the scroll bar's range to change, because before that there is no
// new bottom to scroll to. Calls made during the wait do nothing. Later calls follow new rows only
// while the view is at the bottom, so a user reading further up is not moved.
void YTranscriptList::rowsShown() {
  if (firstShow_ && !watching_) {
    watching_ = true;
    auto* bar = list_->verticalScrollBar();
    // The lambda has to disconnect itself, but its handle exists only once connect has returned;
    // the shared pointer lets it see the value filled in afterwards.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(bar, &QScrollBar::rangeChanged, this, [this, connection] {
      if (firstShow_) scrollToNewest();
      firstShow_ = false;
      disconnect(*connection);
    });
  } else if (!firstShow_ && list_->atBottom()) {
    scrollToNewest();
  }
}

// Scrolls after a short delay instead of at once, and checks the model when the timer fires.
void YTranscriptList::scrollToNewest() {
  timer_->callAfter(100, this, [this] {
    if (model_) list_->scrollToBottom();
  });
}

void YTranscriptList::onRejectLayoutViewport(bool reject) { list_->setLayoutFrozen(reject); }

void YTranscriptList::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  // The list box is in no layout, so it has to be resized by hand.
  list_->resize(event->size());
}

}  // namespace kestro_native
