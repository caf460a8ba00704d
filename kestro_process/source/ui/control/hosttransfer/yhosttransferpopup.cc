/*
 * Shows a list of participants from which one can be chosen as the new host, and emits
 * hostTransfer with the chosen id when the primary button is clicked. Rows do not talk to the
 * popup or to each other directly: a click sends changeHostId through SignalSender, and the popup
 * and every row listen to it. Each row works out its own mark from the id in the signal, while the
 * popup keeps the id in chosen and updates the button state to match. At most one user is
 * therefore chosen at a time.
 */
#include "kestro_process/source/ui/control/hosttransfer/yhosttransferpopup.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/yavatar.h"
#include "orlix_call_process/source/ui/control/verticalscrollbar.h"

namespace kestro_native {

namespace {
constexpr int kLeave = 80;
constexpr int kExplanation = 204;
constexpr int kMessage = 205;
constexpr int kGrant = 206;
constexpr int kHeading = 207;
constexpr int kRowHeight = 50;
// A height in pixels, not a number of rows: at 50 pixels each, two rows and part of a third are
// visible before scrolling is needed.
constexpr int kMaxRows = 120;
const char* kNormalIcon = ":/icon/resources/svg/ic_checkbox_circle_normal.svg";
const char* kSelectedIcon = ":/icon/resources/svg/ic_checkbox_circle_selected.svg";

QString text(int key) { return LanguageManager::instance().getText(key); }

// Takes the font by value, so the caller's font is left as it was and must be set again with the
// result.
QFont pixelFont(QFont font, int px, bool bold) {
  font.setPixelSize(px);
  font.setBold(bold);
  return font;
}
}  // namespace

// ------------------------------------------------------------------ row

YHostTransferItem::YHostTransferItem(QWidget* parent) : QFrame(parent) {
  initKitResources();
  setCursor(Qt::PointingHandCursor);
  setObjectName("ht_item");
  // The selector uses the object name so that the hover colour applies to the row frame alone and
  // not to frames inside it; QLabel is a QFrame too.
  setStyleSheet("QFrame#ht_item {background: transparent;}\t\tQFrame#ht_item:hover{ background: #f4f5f7;}");
  setContentsMargins(0, 0, 0, 0);
  setFixedHeight(kRowHeight);
  auto* layout = new QHBoxLayout(this);
  layout->setAlignment(Qt::AlignVCenter);
  button = new QPushButton(this);
  button->setIcon(QIcon(kNormalIcon));
  button->setStyleSheet("background: none; border: none;");
  button->setFixedSize(20, 20);
  avatar = new YAvatar(this);
  avatar->setFixedSize(30, 30);
  avatar->setStyleSheet(QString("border-top-left-radius: %1px; border-top-right-radius: %1px; "
                                "border-bottom-left-radius: %1px; border-bottom-right-radius: %1px;")
                            .arg(15));
  name = new QLabel(this);
  name->setTextFormat(Qt::PlainText);
  name->setStyleSheet("QLabel {color: #333333;}");
  name->setFont(pixelFont(name->font(), 14, false));
  layout->addWidget(button, 0);
  layout->addWidget(avatar, 0);
  layout->addWidget(name, 0);
  layout->addStretch(1);
  // The push button consumes its own mouse events, so a click on it does not reach the row's
  // mouseReleaseEvent(). Both paths are needed, and one click makes one request.
  connect(button, &QPushButton::clicked, this, &YHostTransferItem::requestChoice);
  connect(SignalSender::instance(), &SignalSender::changeHostId, this, &YHostTransferItem::onChoice);
}

void YHostTransferItem::setUser(RoomUserPtr record) {
  user = std::move(record);
  // A row without a user keeps its old texts, and requestChoice() ignores clicks on it.
  if (!user) return;
  const QString display = QString::fromStdString(user->name);
  name->setText(display);
  avatar->setAvatarUrl(QString::fromStdString(user->avatarUrl), true);
  avatar->setInitials(display, QString::fromStdString(user->id));
}

void YHostTransferItem::mouseReleaseEvent(QMouseEvent* event) {
  QFrame::mouseReleaseEvent(event);
  requestChoice();
}

// Only asks for the change; selected is set in onChoice() when the signal comes back. With A
// selected, a click on B sends B and true: A sees a foreign id and clears its mark, B sets its
// own. A second click on B sends B and false, and no one is chosen.
void YHostTransferItem::requestChoice() {
  if (user) emit SignalSender::instance()->changeHostId(user->id, !selected);
}

void YHostTransferItem::onChoice(const std::string& id, bool flag) {
  // The user is tested before its id is read, so a row without a user is simply unselected.
  selected = user && id == user->id ? flag : false;
  button->setIcon(QIcon(selected ? kSelectedIcon : kNormalIcon));
}

// ------------------------------------------------------------------ popup

YHostTransferPopup::YHostTransferPopup(QWidget* parent) : YModal(parent) {
  initKitResources();
  contentFrame = new QFrame();
  auto* layout = new QVBoxLayout(contentFrame);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* top = new QHBoxLayout();
  top->setContentsMargins(10, 10, 10, 10);
  top->setSpacing(15);
  auto* icon = new QLabel(contentFrame);
  icon->setFixedSize(30, 30);
  icon->setPixmap(QIcon(":/icon/resources/svg/status-error.svg").pixmap(30, 30));
  explanation = new QLabel(contentFrame);
  explanation->setWordWrap(true);
  explanation->setStyleSheet("QLabel {color: #333333;}");
  explanation->setFont(pixelFont(explanation->font(), 14, false));
  top->addWidget(icon);
  top->addWidget(explanation, 1);
  layout->addLayout(top);
  heading = new QLabel(contentFrame);
  heading->setContentsMargins(10, 0, 10, 0);
  heading->setStyleSheet("QLabel {color: #333333;}");
  heading->setFont(pixelFont(heading->font(), 14, true));
  layout->addWidget(heading);

  scroll = new QScrollArea(contentFrame);
  scroll->setStyleSheet("QScrollArea {border: none; padding: 0px; margin: 0px; background: transparent;}");
  scroll->setContentsMargins(0, 0, 0, 0);
  scroll->setFocusPolicy(Qt::NoFocus);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The built-in bar is hidden because the VerticalScrollbar created below is drawn in its place;
  // it is given the hidden bar to work with.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->setFixedHeight(kMaxRows);
  auto* rowsFrame = new QFrame();
  rowsFrame->setStyleSheet("background: transparent;");
  candidateLayout = new QVBoxLayout(rowsFrame);
  candidateLayout->setAlignment(Qt::AlignTop);
  candidateLayout->setContentsMargins(0, 0, 0, 0);
  candidateLayout->setSpacing(0);
  scroll->setWidget(rowsFrame);
  auto* bar = new VerticalScrollbar(scroll, scroll->verticalScrollBar());
  bar->setMinimumHandle(40);
  bar->setRightMargin(2);
  bar->setBarWidth(8);
  bar->setTransparent(true);
  layout->addWidget(scroll);

  applyTexts();
  setBodyWidget(contentFrame);
  setButtonState(false, 1);
  // Reads chosen at the time of the click, not when the connection is made.
  connect(this, &YModal::onPrimaryClick, this, [this] { emit hostTransfer(chosen); });
  connect(this, &YModal::onSecondaryClick, this, &YHostTransferPopup::leave);
  connect(this, &YModal::onClose, this, &YHostTransferPopup::cancel);
  connect(SignalSender::instance(), &SignalSender::changeHostId, this, &YHostTransferPopup::onChoice);
  connect(SignalSender::instance(), &SignalSender::actionChangeLanguage, this, &YHostTransferPopup::applyTexts);
  // Starts with no rows, which also sets the first heights: 0 for the list and 123 for the frame.
  setCandidates({});
}

void YHostTransferPopup::applyTexts() {
  setTitle(text(kMessage));
  setButtonTexts(text(kGrant), 0, text(kLeave), 1, QString(), -1);
  // Derived from chosen again after the texts are set, so a language change in the middle of a
  // choice leaves the button in the right state.
  setButtonState(!chosen.empty(), 1);
  explanation->setText(text(kExplanation));
  heading->setText(text(kHeading));
}

QList<YHostTransferItem*> YHostTransferPopup::rows() const {
  QList<YHostTransferItem*> out;
  for (int i = 0; i < candidateLayout->count(); ++i)
    if (auto* row = qobject_cast<YHostTransferItem*>(candidateLayout->itemAt(i)->widget())) out << row;
  return out;
}

void YHostTransferPopup::setCandidates(const std::vector<RoomUserPtr>& users) {
  // takeAt() hands over the layout item and returns null once the layout is empty. The item does
  // not own its widget, so both are deleted here. The row is first cut off from SignalSender, so a
  // later changeHostId cannot reach it.
  while (QLayoutItem* item = candidateLayout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->disconnect();
      SignalSender::instance()->disconnect(w);
      delete w;
    }
    delete item;
  }
  candidates = users;
  for (const auto& user : candidates) {
    auto* row = new YHostTransferItem();
    row->setUser(user);
    candidateLayout->addWidget(row);
    row->show();
  }
  // One user gives 50 and two give 100, but three would give 150 and are held at 120, so the rest
  // is scrolled. The frame is a fixed 123 pixels taller, 243 for three users, and adjustBodySize()
  // must come after both heights are set.
  const int height = std::min(kRowHeight * static_cast<int>(candidates.size()), kMaxRows);
  scroll->setFixedHeight(height);
  contentFrame->setFixedHeight(height + 123);
  adjustBodySize();
}

// Drops the stored users and the choice; the row widgets stay until the next setCandidates(),
// which in turn does not touch chosen.
void YHostTransferPopup::reset() {
  candidates.clear();
  chosen.clear();
  setButtonState(false, 1);
}

void YHostTransferPopup::onChoice(const std::string& id, bool flag) {
  // A false flag means that the selected row was clicked again, so the choice is emptied whatever
  // the id.
  chosen = flag ? id : std::string();
  setButtonState(!chosen.empty(), 1);
}

}  // namespace kestro_native
