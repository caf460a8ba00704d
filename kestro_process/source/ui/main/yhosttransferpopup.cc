/*
 * Builds a modal list of candidates of whom at most one can be chosen, and reports the outcome
 * through signals. A clicked row does not mark itself: it emits changeHostId on the shared
 * SignalSender, and the popup answers in onChoice() by updating the rows, chosenId_ and button 1
 * together. setCandidates() must run before there is anything to choose, and it drops any earlier
 * choice. The primary click then sends the chosen id, while the secondary click and closing are
 * passed on as leave and cancel.
 */
#include "kestro_process/source/ui/main/yhosttransferpopup.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/uifont.h"

namespace kestro_native {

namespace {

const char kNormalIcon[] = ":/icon/resources/svg/ic_checkbox_circle_normal.svg";
const char kSelectedIcon[] = ":/icon/resources/svg/ic_checkbox_circle_selected.svg";
constexpr int kRowHeight = 50;
// Room for two rows of 50 px and part of a third; longer lists scroll inside this height.
constexpr int kMaxRowsHeight = 120;

}  // namespace

YHostTransferItem::YHostTransferItem(QWidget* parent) : QFrame(parent) {
  setCursor(Qt::PointingHandCursor);
  setObjectName("ht_item");
  // The selector names the object because QLabel is a QFrame too; a bare QFrame rule would also
  // style the name label.
  setStyleSheet("QFrame#ht_item {background: transparent;}\t\tQFrame#ht_item:hover{ background: #f4f5f7;}");
  setContentsMargins(0, 0, 0, 0);
  setFixedHeight(kRowHeight);
  auto* layout = new QHBoxLayout(this);
  layout->setAlignment(Qt::AlignVCenter);
  select_ = new YSvgButton(this);
  select_->setIcon(kNormalIcon);
  select_->setButtonSize(20, 20);
  select_->setIconSize(20, 20);
  select_->setStyleSheet("background: none; border: none;");
  name_ = new QLabel(this);
  name_->setStyleSheet(QString("QLabel {color: #050a19; font-size: 14px; font-family: %1;}").arg(kUiFontFamily));
  layout->addWidget(select_, 0);
  layout->addWidget(name_, 1);
  // The circle sends the same request as the row: the opposite of the current state, so clicking a
  // selected entry asks to clear it.
  connect(select_, &ClickableWidget::mouseClicked, this, [this] {
    if (user_) emit SignalSender::instance()->changeHostId(user_->id, !selected_);
  });
}

// A null user is allowed: the row shows an empty name and its clicks emit nothing.
void YHostTransferItem::setUser(std::shared_ptr<KestroUserInfo> user) {
  user_ = std::move(user);
  const QString name = user_ ? QString::fromStdString(user_->name) : QString();
  name_->setText(name_->fontMetrics().elidedText(name, Qt::ElideRight, 260));
  // The tooltip carries the full name, since the label may be cut at 260 px. Tooltips can render
  // rich text, so the name is escaped to keep markup in it from being interpreted.
  name_->setToolTip(name.toHtmlEscaped());
}

// Changes only the flag and the icon and emits nothing, so onChoice() can call it on the rows
// without setting off another changeHostId.
void YHostTransferItem::setSelected(bool selected) {
  selected_ = selected;
  select_->setIcon(selected ? kSelectedIcon : kNormalIcon);
}

void YHostTransferItem::mouseReleaseEvent(QMouseEvent* event) {
  // The row is still used after this emit, by the base class call below. A directly connected
  // handler must therefore not call setCandidates(), which deletes the rows at once.
  if (user_ && event->button() == Qt::LeftButton)
    emit SignalSender::instance()->changeHostId(user_->id, !selected_);
  QFrame::mouseReleaseEvent(event);
}

// Creates the widgets first, then fills in the texts and connects the signals; retranslate()
// writes to explanation_ and heading_, so both must exist before it runs.
YHostTransferPopup::YHostTransferPopup(QWidget* parent) : YModal(parent) {
  content_ = new QFrame();
  auto* contentLayout = new QVBoxLayout(content_);
  contentLayout->setContentsMargins(0, 0, 0, 0);
  auto* top = new QHBoxLayout();
  top->setContentsMargins(10, 10, 10, 10);
  top->setSpacing(15);
  auto* icon = new QLabel(content_);
  icon->setFixedSize(30, 30);
  icon->setPixmap(QIcon(":/icon/resources/svg/status-error.svg").pixmap(30, 30));
  explanation_ = new QLabel(content_);
  explanation_->setWordWrap(true);
  explanation_->setStyleSheet("QLabel {color: #333333;}");
  QFont font(kUiFontFamily);
  font.setPixelSize(14);
  explanation_->setFont(font);
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addWidget(explanation_, 1);
  contentLayout->addLayout(top);
  heading_ = new QLabel(content_);
  heading_->setContentsMargins(10, 0, 10, 0);
  heading_->setStyleSheet("QLabel {color: #333333;}");
  // setFont() has already copied the font into explanation_, so bold affects only the heading.
  font.setBold(true);
  heading_->setFont(font);
  contentLayout->addWidget(heading_);
  scroll_ = new QScrollArea(content_);
  scroll_->setStyleSheet("QScrollArea {border: none; padding: 0px; margin: 0px; background: transparent;}");
  scroll_->setContentsMargins(0, 0, 0, 0);
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(true);
  scroll_->setFixedHeight(kMaxRowsHeight);
  auto* rowsFrame = new QFrame();
  rowsFrame->setStyleSheet("background: transparent;");
  rowsLayout_ = new QVBoxLayout(rowsFrame);
  rowsLayout_->setAlignment(Qt::AlignTop);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  scroll_->setWidget(rowsFrame);
  contentLayout->addWidget(scroll_);
  setBodyWidget(content_);
  retranslate();
  setButtonState(false, 1);
  // chosenId_ is read at the time of the click, not when the connection is made.
  connect(this, &YModal::onPrimaryClick, this, [this] { emit hostTransfer(chosenId_); });
  connect(this, &YModal::onSecondaryClick, this, &YHostTransferPopup::leave);
  connect(this, &YModal::onClose, this, &YHostTransferPopup::cancel);
  // Receives every changeHostId emission in the process, not just those from this popup's rows.
  connect(SignalSender::instance(), &SignalSender::changeHostId, this,
          [this](std::string userId, bool selected) { onChoice(userId, selected); });
  connect(SignalSender::instance(), &SignalSender::actionChangeLanguage, this, [this] { retranslate(); });
}

void YHostTransferPopup::retranslate() {
  const LanguageManager& t = LanguageManager::instance();
  setTitle(t.getText(205));
  setButtonTexts(t.getText(206), 0, t.getText(80), 1, QString(), -1);
  // The state is derived from chosenId_ again, so a language change while the popup is open keeps
  // a choice that was already made.
  setButtonState(!chosenId_.empty(), 1);
  explanation_->setText(t.getText(204));
  heading_->setText(t.getText(207));
}

// Reads the rows from the layout, which is the only record of them, so they come in candidate
// order. Layout items without a row widget are skipped.
QList<YHostTransferItem*> YHostTransferPopup::rows() const {
  QList<YHostTransferItem*> out;
  for (int i = 0; i < rowsLayout_->count(); ++i) {
    if (auto* row = qobject_cast<YHostTransferItem*>(rowsLayout_->itemAt(i)->widget())) out << row;
  }
  return out;
}

void YHostTransferPopup::setCandidates(const QList<std::shared_ptr<KestroUserInfo>>& candidates) {
  // takeAt() hands over the layout item but does not delete its widget, so both are deleted here;
  // it returns null once the layout is empty, which ends the loop.
  while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->disconnect();
      delete w;
    }
    delete item;
  }
  candidates_ = candidates;
  chosenId_.clear();
  setButtonState(false, 1);
  for (const auto& candidate : candidates_) {
    auto* row = new YHostTransferItem();
    row->setUser(candidate);
    rowsLayout_->addWidget(row);
  }
  // One candidate gives 50, two give 100, and three give 120 instead of 150. With three, content_
  // becomes 120 + 123 = 243 high; an empty list gives 0 and 123.
  const int height = std::min(kRowHeight * static_cast<int>(candidates_.size()), kMaxRowsHeight);
  scroll_->setFixedHeight(height);
  content_->setFixedHeight(height + 123);
  adjustBodySize();
}

// Forgets the candidates and the choice; the row widgets themselves are replaced by the next
// setCandidates().
void YHostTransferPopup::reset() {
  candidates_.clear();
  chosenId_.clear();
  setButtonState(false, 1);
}

// Gives the rows their radio behaviour. With A chosen, a click on B arrives as (B, true): A is
// unmarked, B is marked and chosenId_ becomes B. A second click on B arrives as (B, false), which
// unmarks every row and empties chosenId_.
void YHostTransferPopup::onChoice(const std::string& userId, bool selected) {
  for (YHostTransferItem* row : rows()) row->setSelected(row->user() && row->user()->id == userId && selected);
  chosenId_ = selected ? userId : std::string();
  setButtonState(!chosenId_.empty(), 1);
}

}  // namespace kestro_native
