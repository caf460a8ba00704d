/*
 * Takes the text a user types, checks it against the room's chat setting and the chosen recipient,
 * and emits it for sending. The recipient and the setting are the shared state:
 * applyChatSetting(), the two menus and closeMenus() change them, and refused() reads them at the
 * moment of sending. Enter in the edit and the send button both end in sendCurrentText(). The
 * menus have no parent, are built when first opened and belong to the input.
 */
#include "kestro_process/source/ui/control/chat/ychatinput.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>

#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/cache_manager/yinfocache.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/base/stylesheethelpers.h"
#include "kestro_process/source/ui/control/chat/chatresources.h"
#include "kestro_process/source/ui/kit/kitstyle.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/ytoast.h"

namespace kestro_native {

namespace {

QString text(int key) { return LanguageManager::instance().getText(key); }

}  // namespace

// ------------------------------------------------------------------ recipient button

YButtonSendTo::YButtonSendTo(QWidget* parent) : QFrame(parent) {
  initChatResources();
  setStyleSheet(greyButtonStyleSheet("QFrame"));
  setCursor(Qt::PointingHandCursor);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->setAlignment(Qt::AlignLeft);
  label_ = new YTextLabel(this);
  label_->setMargin(0);
  label_->setFixedHeight(24);
  label_->setElideEnabled(true);
  label_->setStyleSheet("QLabel {background-color: transparent;}");
  label_->setCursor(Qt::PointingHandCursor);
  label_->setMaximumWidth(160);
  layout->addWidget(label_);
  arrow_ = new YSvgButton(this);
  arrow_->setButtonSize(20, 20);
  arrow_->setIconSize(20, 20);
  arrow_->setIcon(kChatIconArrowDown);
  arrow_->setActiveIcon(kChatIconArrowDown);
  arrow_->setBackgroundColor(Qt::transparent);
  layout->addWidget(arrow_);
  // The arrow is a widget of its own, so its click is forwarded; a press on the rest of the frame
  // arrives through mousePressEvent(). Both end in the same signal.
  connect(arrow_, &ClickableWidget::mouseClicked, this, &YButtonSendTo::clicked);
}

void YButtonSendTo::setText(const QString& t) {
  label_->setText(t);
  // The label asks for the text's width plus 2 pixels, capped at its maximum of 160: a 70-pixel
  // name gets 72, a 300-pixel name gets 160 and is elided.
  label_->setMinimumWidth(qMin(label_->fontMetrics().horizontalAdvance(t) + 2, 160));
}

QString YButtonSendTo::text() const { return label_->fullText(); }

void YButtonSendTo::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit clicked();
  QFrame::mousePressEvent(event);
}

// ------------------------------------------------------------------ input

YChatInput::YChatInput(QWidget* parent) : QFrame(parent) {
  initChatResources();
  // The style sheet selects by this name. Without it the top border would also be drawn on the
  // child frames, such as the top bar.
  setObjectName("ChatInput");
  setStyleSheet("QFrame#ChatInput {border-top: 1px solid #e1e4ea;  background-color: white;}");
  buildUi();
  connect(SignalSender::instance(), &SignalSender::actionChangeLanguage, this, &YChatInput::onChangeLanguage);
  connect(SignalSender::instance(), &SignalSender::actionChangeHost, this, &YChatInput::onActionChangeHost);
}

YChatInput::~YChatInput() {
  // Neither menu has a parent, so Qt's object tree does not delete them. The guarded pointers read
  // null for a menu that is already gone, and deleting null does nothing.
  delete moreMenu_.data();
  delete sendToMenu_.data();
}

void YChatInput::buildUi() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // Keeps the first pixel row free for the 1px top border of the style sheet.
  outer->addSpacing(1);

  topBar_ = new QFrame(this);
  topBar_->setFixedHeight(30);
  auto* top = new QHBoxLayout(topBar_);
  top->setContentsMargins(12, 0, 12, 0);
  top->setSpacing(8);
  top->setAlignment(Qt::AlignLeft);
  toLabel_ = new QLabel(text(186), topBar_);
  toLabel_->setTextFormat(Qt::PlainText);
  toLabel_->setStyleSheet(QStringLiteral("QLabel {color: #050a19; font-size: 12px; font-family: %1;}").arg(kUiFontFamily));
  top->addWidget(toLabel_, 0, Qt::AlignLeft);
  sendTo_ = new YButtonSendTo(topBar_);
  sendTo_->setFixedHeight(24);
  sendTo_->setText(text(191));
  connect(sendTo_, &YButtonSendTo::clicked, this, &YChatInput::openSendToMenu);
  top->addWidget(sendTo_, 0, Qt::AlignLeft);
  top->addStretch(1);
  more_ = new YSvgButton(topBar_);
  more_->setButtonSize(20, 20);
  more_->setIconSize(20, 20);
  more_->setTintedIcon(kChatIconMore, QColor("#222222"));
  more_->setBackgroundColor(Qt::transparent);
  connect(more_, &ClickableWidget::mouseClicked, this, &YChatInput::openMoreMenu);
  top->addWidget(more_, 0, Qt::AlignRight);
  outer->addWidget(topBar_);

  auto* row = new QBoxLayout(QBoxLayout::LeftToRight);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(8);
  row->setAlignment(Qt::AlignLeft);
  edit_ = new QTextEdit(this);
  // Pasted formatting is dropped on entry, so the edit shows the same plain text that
  // sendCurrentText() reads.
  edit_->setAcceptRichText(false);
  edit_->setPlaceholderText(text(184));
  edit_->setStyleSheet("QTextEdit {color: #222222; border: none; background-color:white;}");
  edit_->setContentsMargins(0, 0, 0, 0);
  QFont editFont = edit_->font();
  editFont.setFamily(kUiFontFamily);
  editFont.setPixelSize(14);
  edit_->setFont(editFont);
  // Needed for eventFilter() to see Enter before the edit handles it.
  edit_->installEventFilter(this);
  connect(edit_, &QTextEdit::textChanged, this, &YChatInput::onTextChanged);
  row->addWidget(edit_, 1);
  send_ = new QPushButton(text(187), this);
  send_->setFixedWidth(50);
  // The edit starts empty and has not fired textChanged yet, so the disabled state has to be set
  // by hand.
  send_->setEnabled(false);
  QFont sendFont = send_->font();
  sendFont.setFamily(kUiFontFamily);
  sendFont.setPixelSize(14);
  send_->setFont(sendFont);
  send_->setStyleSheet(
      "QPushButton {color: #0068ff; border: none; border-radius: 2px; padding: 4px 4px 4px 4px;}"
      "QPushButton:disabled {color: #abcdff; border: none; border-radius: 2px; padding: 4px 4px 4px 4px;}"
      "QPushButton:hover {background-color: #e1e4ea; color: #0068ff; border: none; border-radius: 2px; "
      "padding: 4px 4px 4px 4px;}");
  connect(send_, &QPushButton::clicked, this, [this] { sendCurrentText(); });
  row->addWidget(send_, 0, Qt::AlignTop);
  outer->addLayout(row);
}

bool YChatInput::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // The modifiers are compared as a whole: Alt alone lets the key through to the edit, while
    // plain Enter and Shift+Enter send.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() != Qt::AltModifier) {
      sendCurrentText();
      // Consumes the key; otherwise the edit would put a line break into the text just cleared.
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

// Tells whether the chat setting forbids the current recipient. The host is never refused; for the
// others 1 allows writing to everyone, 2 to the host, 3 to nobody, and 0 sets no limit.
bool YChatInput::refused() const {
  if (chatUserIsHost()) return false;
  const QString host = QString::fromStdString(YInfoCache::instance().ownerIdText());
  const bool toEveryone = recipient_.isEmpty() || recipient_ == QLatin1String(kEveryoneId);
  switch (chatSetting_) {
    case 1: return !toEveryone;
    // The second test matters when the host is unknown: an empty recipient would equal the empty
    // host id and pass as a message to the host.
    case 2: return recipient_ != host || host.isEmpty();
    case 3: return true;
    default: return false;
  }
}

void YChatInput::sendCurrentText() {
  const QString content = edit_->toPlainText();
  if (content.isEmpty()) return;
  // Text of blanks and line breaks is cleared without being sent. Other text goes out untrimmed,
  // so " hi " keeps its spaces.
  if (content.trimmed().isEmpty()) {
    edit_->clear();
    return;
  }
  // An empty list means the message is for everyone; a private message carries exactly one id.
  std::vector<std::string> ids;
  if (!recipient_.isEmpty() && recipient_ != QLatin1String(kEveryoneId)) ids.push_back(recipient_.toStdString());
  // Checked after the blank test and before the emit. On refusal the text stays in the edit, so
  // the user can pick another recipient and send it again.
  if (refused()) {
    (toasts_ ? toasts_ : YToastManager::instance())->showToast(text(200), 0);
    return;
  }
  emit actionSendMessage(content, ids);
  // Clearing fires textChanged, which disables the send button through onTextChanged().
  edit_->clear();
}

void YChatInput::onTextChanged() { send_->setEnabled(!edit_->toPlainText().isEmpty()); }

void YChatInput::applyChatSetting(int setting) {
  // Values outside 0 to 3 are ignored, and a repeated value returns early so that it does not
  // reset the recipient a user has picked since.
  if (setting == chatSetting_ || setting < 0 || setting > 3) return;
  chatSetting_ = setting;
  // The host keeps the chosen recipient, but the setting is stored first because openMoreMenu()
  // shows it as the current value.
  if (chatUserIsHost()) return;
  // Moves a participant to the one recipient the setting still allows. For 3 the recipient stays
  // as it is: refused() blocks sending and openSendToMenu() does not open.
  if (setting == 1) {
    recipient_ = QString::fromLatin1(kEveryoneId);
    sendTo_->setText(text(191));
  } else if (setting == 2) {
    const std::string host = YInfoCache::instance().ownerIdText();
    recipient_ = QString::fromStdString(host);
    sendTo_->setText(QString::fromStdString(MeetingUserCache::instance().nameOf(host)));
  }
}

// Returns the input to its state before a meeting: no restriction and everyone as recipient. The
// chat menu is dropped because it was built for the host role of that time; the recipient menu is
// kept but forgets its users.
void YChatInput::closeMenus() {
  if (moreMenu_) {
    moreMenu_->hide();
    // Deletion waits for the event loop, since the call may come from one of the menu's own
    // signals; the pointer is cleared at once so that the next opening builds a new menu.
    moreMenu_->deleteLater();
    moreMenu_ = nullptr;
  }
  if (sendToMenu_) {
    sendToMenu_->hide();
    sendToMenu_->forgetUsers();
  }
  chatSetting_ = 0;
  // A new meeting starts writing to everyone.
  recipient_ = QString::fromLatin1(kEveryoneId);
  sendTo_->setText(text(191));
}

void YChatInput::openMoreMenu() {
  if (!moreMenu_) {
    // The host role is fixed when the menu is built, which is why onActionChangeHost() throws the
    // menu away.
    moreMenu_ = new YMoreMenuChat(chatUserIsHost(), nullptr);
    connect(moreMenu_, &YMoreMenuChat::changeSettingSendToMessage, this, &YChatInput::onChangeSettingSendToMessage);
    connect(moreMenu_, &YMoreMenuChat::saveChat, this, &YChatInput::onSaveChat);
  }
  moreMenu_->setValue(chatSetting_);
  QPoint at = more_->pos();
  at.rx() += more_->width();
  const QPoint global = topBar_->mapToGlobal(at);
  // Aligns the menu's bottom with the button's bottom, so it grows upwards. With the button at
  // screen y 500 and 20 high, a 120-high menu starts at 400 and ends at 520.
  moreMenu_->move(global.x(), global.y() + more_->height() - moreMenu_->height());
  moreMenu_->show();
}

void YChatInput::openSendToMenu() {
  if (!chatUserIsHost() && chatSetting_ == 3) return;
  if (!sendToMenu_) {
    sendToMenu_ = new YMenuSendTo(nullptr);
    connect(sendToMenu_, &YMenuSendTo::selectItem, this, &YChatInput::onSelectItemSendTo);
  }
  // Filled before the position is worked out, because the menu's height goes into it: the bottom
  // edge ends 3 pixels above the top of the more button.
  sendToMenu_->populate(chatSetting_, recipient_, false);
  const QPoint global = topBar_->mapToGlobal(QPoint(sendTo_->x(), more_->y() - sendToMenu_->height() - 3));
  sendToMenu_->move(global);
  sendToMenu_->show();
}

void YChatInput::onChangeSettingSendToMessage(MoreMenuChatCmd::type value) {
  if (moreMenu_) moreMenu_->hide();
  // Choosing the current value emits nothing. A new value is stored before the emit, so when the
  // same setting comes back through applyChatSetting() it is taken as already known.
  if (value == chatSetting_) return;
  chatSetting_ = value;
  emit actionChangeSettingSendMessage(value);
}

void YChatInput::onSelectItemSendTo(QString id) {
  if (sendToMenu_) sendToMenu_->hide();
  // An empty id and the everyone id mean the same choice and are stored as the everyone id.
  if (id.isEmpty() || id == QLatin1String(kEveryoneId)) {
    recipient_ = QString::fromLatin1(kEveryoneId);
    sendTo_->setText(text(191));
    return;
  }
  recipient_ = id;
  const QString name = QString::fromStdString(MeetingUserCache::instance().nameOf(id.toStdString()));
  if (!name.isEmpty()) sendTo_->setText(name);
}

void YChatInput::onSaveChat() {
  if (moreMenu_) moreMenu_->hide();
  emit actionSaveChat();
}

void YChatInput::onActionChangeHost() {
  if (moreMenu_) {
    moreMenu_->hide();
    moreMenu_->deleteLater();
    moreMenu_ = nullptr;
  }
  // An existing recipient menu is refilled rather than rebuilt, with the setting and recipient in
  // force now.
  if (sendToMenu_) sendToMenu_->populate(chatSetting_, recipient_, true);
}

void YChatInput::onChangeLanguage() {
  toLabel_->setText(text(186));
  edit_->setPlaceholderText(text(184));
  send_->setText(text(187));
}

}  // namespace kestro_native
