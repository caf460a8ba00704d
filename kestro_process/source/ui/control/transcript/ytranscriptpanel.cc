// Widgets, view modes, tabs and the note of the transcript and notes panel.
#include "kestro_process/source/ui/control/transcript/ytranscriptpanel.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "kestro_process/source/kestro_common/chat/kestrochatmanager.h"
#include "kestro_process/source/kestro_common/config/yconfigapp.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/meetingvaluestore.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/control/chat/chatresources.h"
#include "kestro_process/source/ui/control/chat/ypopupdownloadmessage.h"
#include "kestro_process/source/ui/control/transcript/ytranscriptlist.h"
#include "kestro_process/source/ui/kit/kitstyle.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/smallwidgets.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/ytabheader.h"
#include "orlix_call_process/source/ui/control/ypushbutton.h"

namespace kestro_native {

namespace {
QString text(int key) { return LanguageManager::instance().getText(key); }
// Wraps the text as rich text to set the line height, so markup characters in body would be read
// as HTML.
QString paragraph(const QString& body) { return QStringLiteral("<p style=\"line-height: 22px\">%1</p>").arg(body); }
}  // namespace

// A caller may pass its own timer; null selects the system one. buildUi must come before the
// listener is registered, because the answer handlers use the widgets without checking them for
// null.
YTranscriptPanel::YTranscriptPanel(QWidget* parent, KitTimer* timer)
    : QFrame(parent), timer_(timer ? timer : KitTimer::system()) {
  initChatResources();
  qRegisterMetaType<YTranscriptPanel_NS::ViewMode>();
  qRegisterMetaType<YTranscriptPanel_NS::ViewMode>("YTranscriptPanel_NS::ViewMode");
  buildUi();
  SignalListenerRegistry::instance().addListenerForAll(this);
}

YTranscriptPanel::~YTranscriptPanel() {
  stopRequestCalls();
  // Undoes the registration made in the constructor, so the registry keeps no pointer to a
  // destroyed panel.
  SignalListenerRegistry::instance().removeListenerForAll(this);
}

YSvgButton* YTranscriptPanel::makeCloseButton(QWidget* parent) {
  auto* b = new YSvgButton(parent);
  b->setButtonSize(24, 24);
  b->setIconSize(24, 24);
  b->setBackgroundColor(Qt::transparent);
  b->setTintedIcon(kChatIconClose, QColor("#7f8c99"));
  b->setTintedHoverIcon(kChatIconClose, QColor(kAccentColor));
  b->setTintedSelectedIcon(kChatIconClose, QColor(kAccentColor));
  return b;
}

// Creates the widgets mostly without a parent; adding them to a layout hands them to the widget
// that owns it. The signals are connected at the end, once everything the slots touch exists.
void YTranscriptPanel::buildUi() {
  mainLayout_ = new QVBoxLayout(this);
  mainLayout_->setContentsMargins(0, 0, 0, 0);
  mainLayout_->setSpacing(0);

  title_ = new QLabel(text(185));
  title_->setStyleSheet("QLabel {background-color: white; border-bottom: 1px solid #e1e4ea; color: #050a19;}");
  title_->setFixedHeight(40);
  title_->setContentsMargins(15, 0, 20, 0);
  QFont titleFont = title_->font();
  titleFont.setFamily(kUiFontFamily);
  titleFont.setWeight(75);
  titleFont.setPixelSize(13);
  title_->setFont(titleFont);
  title_->hide();
  // The button is a child of the title but in no layout, so placeCloseButtons has to position it.
  titleClose_ = makeCloseButton(title_);
  connect(titleClose_, &ClickableWidget::mouseClicked, this, &YTranscriptPanel::onActionClickedCloseChatAndTrans);

  tabs_ = new YTabHeader();
  chatTab_ = tabs_->addTab(185);
  transcriptTab_ = tabs_->addTab(141);
  tabs_->setCurrentTab(chatTab_);
  tabs_->setFixedHeight(40);
  tabs_->setStyleSheet("QFrame {background-color: white; border-bottom: 1px solid #e1e4ea;}");
  tabs_->hide();
  connect(tabs_, &YTabHeader::clickedTab, this, &YTranscriptPanel::handleSwitchTab);
  connect(tabs_, &YTabHeader::clickedClose, this, &YTranscriptPanel::onActionClickedCloseChatAndTrans);

  transcriptContainer_ = new QFrame();
  transcriptContainer_->setObjectName("transcript_container");
  transcriptContainer_->setStyleSheet("QFrame#transcript_container {background: white; padding-bottom: 0px;}");

  // An empty place for the chat panel, which is built elsewhere and put in by setChatPanel.
  chatSlot_ = new QWidget();
  chatSlot_->setObjectName("chat_panel_slot");
  auto* slotLayout = new QVBoxLayout(chatSlot_);
  slotLayout->setContentsMargins(0, 0, 0, 0);
  slotLayout->setSpacing(0);
  chatSlot_->hide();

  chatTranscript_ = new QFrame();
  chatTranscript_->setObjectName("chat_transcript_container");
  chatTranscript_->setStyleSheet("QFrame#chat_transcript_container {background: white; padding-bottom: 0px;}");
  chatTranscript_->hide();
  auto* upper = new QVBoxLayout(chatTranscript_);
  upper->setContentsMargins(0, 0, 0, 0);
  upper->setSpacing(0);
  // The title and the tab header take the same spot: toggleChatPart shows the tabs when the
  // transcript feature is on and the plain title when it is off.
  upper->addWidget(title_, 0);
  upper->addWidget(tabs_, 0);
  upper->addWidget(transcriptContainer_, 1);
  upper->addWidget(chatSlot_, 1);

  list_ = new YTranscriptList(nullptr, timer_);
  auto centred = [](QFrame* frame, QBoxLayout* layout) {
    // 0x84 is Qt::AlignCenter, the sum of AlignVCenter (0x80) and AlignHCenter (0x04).
    layout->setAlignment(Qt::Alignment(0x84));
    frame->hide();
  };
  introFrame_ = new QFrame();
  auto* introLayout = new QHBoxLayout(introFrame_);
  centred(introFrame_, introLayout);
  introLabel_ = new QLabel();
  QFont f14 = introLabel_->font();
  f14.setFamily(kUiFontFamily);
  f14.setPixelSize(14);
  introLabel_->setFont(f14);
  introLabel_->setWordWrap(true);
  introLabel_->setAlignment(Qt::AlignCenter);
  introLabel_->setFixedHeight(150);
  introLabel_->setStyleSheet("color: #72808e;");
  introLabel_->setContentsMargins(16, 0, 16, 0);
  introLayout->addWidget(introLabel_, 1);
  // Needs introLabel_, which exists from here on; the text also depends on isHost_ and is set
  // again by setMeetingInfo.
  setIntroText();

  errorFrame_ = new QFrame();
  auto* errorLayout = new QVBoxLayout(errorFrame_);
  errorLayout->setContentsMargins(0, 0, 0, 0);
  errorLayout->setSpacing(0);
  centred(errorFrame_, errorLayout);
  errorLabel_ = new QLabel(paragraph(text(155)));
  errorLabel_->setFont(f14);
  errorLabel_->setStyleSheet("color: #72808e; margin-bottom: 15px;");
  retry_ = new YPushButton(text(156), 4, 0);
  connect(retry_, &QPushButton::clicked, this, &YTranscriptPanel::retryLast);
  errorLayout->addWidget(errorLabel_, 0, Qt::AlignCenter);
  errorLayout->addWidget(retry_, 0, Qt::AlignCenter);

  loadingFrame_ = new QFrame();
  auto* loadingLayout = new QHBoxLayout(loadingFrame_);
  centred(loadingFrame_, loadingLayout);
  auto* loading = new QLabel(text(158));
  loading->setObjectName("loading_label");
  loading->setStyleSheet("color: #72808e");
  loading->setAlignment(Qt::AlignCenter);
  loadingLayout->addWidget(loading, 1);

  auto* containerLayout = new QVBoxLayout(transcriptContainer_);
  containerLayout->setContentsMargins(0, 0, 0, 0);
  containerLayout->setSpacing(0);
  // All four views get stretch 1, but showState keeps one of them visible, so that one fills the
  // container.
  containerLayout->addWidget(list_, 1);
  containerLayout->addWidget(introFrame_, 1);
  containerLayout->addWidget(errorFrame_, 1);
  containerLayout->addWidget(loadingFrame_, 1);

  noteContainer_ = new QFrame();
  noteContainer_->setObjectName("note_container");
  noteContainer_->setStyleSheet(
      "QFrame#note_container {border-top: 8px solid #f4f5f7; background: #fff9e5;padding-bottom: 0px;}");
  noteContainer_->hide();
  auto* noteLayout = new QVBoxLayout(noteContainer_);
  noteLayout->setContentsMargins(0, 0, 0, 0);
  noteLayout->setSpacing(0);
  noteTitle_ = new QLabel(text(144));
  QFont noteFont = noteTitle_->font();
  noteFont.setFamily(kUiFontFamily);
  noteFont.setWeight(75);
  noteFont.setPixelSize(13);
  noteTitle_->setFont(noteFont);
  noteTitle_->setStyleSheet("color: #000000;");
  editor_ = new YParagraph();
  editor_->setReadOnly(false);
  // Pasted text loses its formatting, which fits a note that is read, compared and saved as plain
  // text.
  editor_->setAcceptRichText(false);
  editor_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  editor_->setStyleSheet("QTextEdit {border: none; padding: 8px 16px; background: transparent;}");
  editor_->setPlaceholderText(text(145));
  editor_->setMinimumHeight(200);
  editor_->setMaxLength(5000000);
  auto* noteTitleBox = new QFrame();
  noteTitleBox->setObjectName("note_title_container");
  noteTitleBox->setStyleSheet(
      "QFrame#note_title_container {padding: 8px 16px; border: 1px solid #e1e4ea; border-top: none; "
      "border-left: none; border-right: none;}");
  noteTitleBox->setFixedHeight(40);
  // Like the title's button, this one is placed by hand and not by the layout of the title box.
  noteClose_ = makeCloseButton(noteTitleBox);
  connect(noteClose_, &ClickableWidget::mouseClicked, this, &YTranscriptPanel::onActionClickedCloseNote);
  auto* noteTitleLayout = new QHBoxLayout(noteTitleBox);
  noteTitleLayout->setContentsMargins(16, 0, 16, 0);
  noteTitleLayout->setSpacing(0);
  noteTitleLayout->setAlignment(Qt::AlignVCenter);
  noteTitleLayout->addWidget(noteTitle_, 1);
  noteLayout->addWidget(noteTitleBox, 0);
  noteLayout->addWidget(editor_, 1);

  // With both parts visible, spare height is shared 9 to 1 in favour of the upper part, while the
  // editor's minimum of 200 pixels still holds. A hidden part leaves the whole panel to the other.
  mainLayout_->addWidget(chatTranscript_, 9);
  mainLayout_->addWidget(noteContainer_, 1);

  // Must follow the creation of the list and the three frames, as showState uses all four.
  showState(DisplayState::loading);

  connect(editor_, &QTextEdit::textChanged, this, &YTranscriptPanel::onNoteTextChanged);
  connect(list_, &YTranscriptList::addNote, this, &YTranscriptPanel::onAddNote);
  connect(list_->listBox(), &AbstractYListBox::sigViewportRangeChanged, this, &YTranscriptPanel::checkLoadMore);
  connect(SignalSender::instance(), &SignalSender::actionChangeLanguage, this, &YTranscriptPanel::onChangeLanguage);
  connect(&KestroChatManager::instance(), &KestroChatManager::statusSaveChat, this,
          &YTranscriptPanel::onActionShowStatusSaveChat);
}

// The panel is known just as a QWidget, so its addNote signal is looked up by name and connected
// with the string form; a panel without that signal is accepted too. A null panel empties the
// place. showPanel is kept and run each time the chat tab is selected.
void YTranscriptPanel::setChatPanel(QWidget* panel, std::function<void()> showPanel) {
  if (chatPanel_) chatSlot_->layout()->removeWidget(chatPanel_);
  chatPanel_ = panel;
  showChatPanel_ = std::move(showPanel);
  if (!panel) return;
  chatSlot_->layout()->addWidget(panel);
  // A chat panel that offers its messages to the note.
  if (panel->metaObject()->indexOfSignal("addNote(QString)") >= 0)
    connect(panel, SIGNAL(addNote(QString)), this, SLOT(onAddNote(QString)));
}

bool YTranscriptPanel::featureOn() const { return YConfigApp::instance().transcriptEnable != 0; }

// Null gives 0, and so does a widget inside a hidden parent, because isVisible also depends on the
// ancestors.
int YTranscriptPanel::visibleWidth(QWidget* widget) { return widget && widget->isVisible() ? widget->width() : 0; }

void YTranscriptPanel::setIntroText() { introLabel_->setText(paragraph(text(isHost_ ? 142 : 143))); }

// Until a room is set, notify sends nothing, so this must come before any request that is meant to
// go out.
void YTranscriptPanel::setMeetingInfo(std::shared_ptr<YRoomInfo> room, bool isHost) {
  room_ = std::move(room);
  isHost_ = isHost;
  setIntroText();
}

void YTranscriptPanel::onChangeLanguage() {
  noteTitle_->setText(text(144));
  editor_->setPlaceholderText(text(145));
  setIntroText();
  errorLabel_->setText(paragraph(text(155)));
  retry_->setText(text(156));
  title_->setText(text(185));
}

// ------------------------------------------------------------------ close buttons and events

void YTranscriptPanel::placeCloseButtons() {
  // The title bars span the panel, so the panel's width serves for both buttons: at width 400 a 24
  // pixel button goes to x = 372, 4 pixels from the right edge.
  for (YSvgButton* b : {titleClose_, noteClose_}) b->move(width() - b->width() - 4, 4);
}

void YTranscriptPanel::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  placeCloseButtons();
}

void YTranscriptPanel::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  placeCloseButtons();
  emit onShow();
}

void YTranscriptPanel::closeEvent(QCloseEvent* event) {
  QFrame::closeEvent(event);
  emit onClose();
}

// ------------------------------------------------------------------ view modes

void YTranscriptPanel::applyParts(int mode) {
  // The mode is a set of bits: 2 is the transcript and 1 the note, so 3 shows both and 0 neither.
  transcriptContainer_->setVisible(mode & YTranscriptPanel_NS::Transcript);
  noteContainer_->setVisible(mode & YTranscriptPanel_NS::Note);
}

// Applies a mode after fitting it to the configuration; the other mode methods end up here. An
// unchanged mode returns at once, so no signal or request is repeated.
void YTranscriptPanel::setViewMode(YTranscriptPanel_NS::ViewMode asked) {
  if (asked == mode_) return;
  int m = asked;
  if (YConfigApp::instance().transcriptEnable == 1) {
    if (m == 0) {
      closePanel();
      return;
    }
  } else {
    // Without the transcript feature just the note can be shown: 0 and 2 leave nothing and close
    // the panel, and 3 is cut down to 1.
    if (m == 0 || m == 2) {
      closePanel();
      return;
    }
    if (m == 3) m = 1;
  }
  SignalSender* hub = SignalSender::instance();
  emit hub->showTranscript(m & 2);
  emit hub->showNote(m & 1);
  // The old mode is kept because the comparison of the transcript bit below needs it after mode_
  // has changed.
  const int old = mode_;
  mode_ = static_cast<YTranscriptPanel_NS::ViewMode>(m);
  applyParts(m);
  show();
  if (m & 2) list_->rowsShown();
  emit viewModeChanged(asked);
  // The transcript is switched just when its bit changes: 1 to 3 turns it on, 3 to 2 leaves it
  // running. Turning it on asks for the note as well, so the else branch makes that request for
  // the remaining changes.
  if ((old & 2) != (m & 2)) setTranscriptOn(m & 2);
  else requestNote();
}

// Adds parts and removes none: mode 1 with bits 2 gives 3.
void YTranscriptPanel::addViewMode(int bits) { setViewMode(static_cast<YTranscriptPanel_NS::ViewMode>(mode_ | bits)); }

YTranscriptPanel_NS::ViewMode YTranscriptPanel::toggleViewMode(int bits) {
  int m = mode_ ^ bits;
  // A flip that would end with both parts keeps the current mode: 3 with bits 1 gives 2, but 1
  // with bits 2 stays 1.
  if (m == 3) m = mode_;
  setViewMode(static_cast<YTranscriptPanel_NS::ViewMode>(m));
  return static_cast<YTranscriptPanel_NS::ViewMode>(m);
}

bool YTranscriptPanel::closePanel() {
  // The signals and the switch-off happen once per opening; a second call just closes the widget
  // again.
  if (mode_ != YTranscriptPanel_NS::Closed) {
    setTranscriptOn(false);
    mode_ = YTranscriptPanel_NS::Closed;
    // Both parts are marked visible again inside the closing panel, which is why reset hides the
    // note container after calling this.
    applyParts(3);
    emit viewModeChanged(YTranscriptPanel_NS::Closed);
    MeetingValueStore::instance().setTranscriptOn(false);
    emit SignalSender::instance()->showTranscript(false);
    emit SignalSender::instance()->showNote(false);
  }
  return close();
}

// ------------------------------------------------------------------ tabs and parts

void YTranscriptPanel::handleSwitchTab(int id) {
  // Stored even if id matches neither tab; in that case the visible page stays as it is.
  // toggleChatPart reads -1 as "no tab chosen yet".
  currentTab_ = id;
  if (id >= 0 && id == transcriptTab_) {
    tabs_->setCurrentTab(id);
    transcriptContainer_->show();
    chatSlot_->hide();
  } else if (id >= 0 && id == chatTab_) {
    tabs_->setCurrentTab(id);
    transcriptContainer_->hide();
    chatSlot_->show();
    // The callback is optional, and calling an empty std::function would throw.
    if (showChatPanel_) showChatPanel_();
  }
}

void YTranscriptPanel::toggleChatPart() {
  // isHidden tells whether this part itself was hidden. isVisible would also be false while the
  // whole panel is hidden, and the toggle would then go the wrong way.
  if (!chatTranscript_->isHidden()) {
    chatTranscript_->hide();
    // When the last part goes, the panel hides too, so no empty frame is left.
    if (noteContainer_->isHidden()) hide();
    return;
  }
  if (featureOn()) {
    // The chat tab is the default on first use; later the tab chosen before is kept.
    if (currentTab_ == -1) handleSwitchTab(chatTab_);
    tabs_->show();
    title_->hide();
  } else {
    tabs_->hide();
    title_->show();
    handleSwitchTab(chatTab_);
  }
  chatTranscript_->show();
  show();
}

void YTranscriptPanel::onActionClickedCloseChatAndTrans() {
  toggleChatPart();
  // Sent after the toggle, so the value is the new state: true when the part is now shown.
  emit SignalSender::instance()->actionChangeStateToggleChatAndTrans(!chatTranscript_->isHidden());
}

void YTranscriptPanel::toggleNotePart() {
  if (!noteContainer_->isHidden()) {
    noteContainer_->hide();
    if (chatTranscript_->isHidden()) hide();
    return;
  }
  // The note is requested on the first opening only; reset sets the flag again for the next
  // meeting.
  if (noteNotFetched_) {
    noteNotFetched_ = false;
    requestNote();
  }
  noteContainer_->show();
  show();
}

void YTranscriptPanel::onActionClickedCloseNote() {
  toggleNotePart();
  // Saves at once instead of waiting for the timer. A timer still pending finds no difference
  // later and saves nothing.
  saveNoteIfChanged();
  emit SignalSender::instance()->actionChangeStateToggleNote(!noteContainer_->isHidden());
}

// ------------------------------------------------------------------ note

void YTranscriptPanel::onNoteTextChanged() {
  currentNote_ = editor_->toPlainText();
  // Also reached when restoreNote fills the editor or when typing returns to the saved text;
  // neither needs a new save.
  if (currentNote_ == savedNote_) return;
  const int64_t now = timer_->nowMs();
  // A negative time means no edit yet, so the period starts with the first one.
  if (lastSaveTime_ < 0) lastSaveTime_ = now;
  // Each key press restarts the short timer, so steady typing would put off saving for as long as
  // it lasts. This saves anyway once more than kPeriodicSaveMs has passed since the last periodic
  // save.
  if (now - lastSaveTime_ > kPeriodicSaveMs && saveTimerRunning_) {
    lastSaveTime_ = now;
    saveNoteNow();
  }
  startSaveTimer();
}

void YTranscriptPanel::startSaveTimer() {
  saveTimerRunning_ = true;
  // Each start takes a new number and a callback acts only if its own is still current. After
  // three quick key presses numbered 5, 6 and 7, the callbacks of 5 and 6 return and 7 saves.
  const unsigned generation = ++saveGeneration_;
  timer_->callAfter(kSaveDebounceMs, this, [this, generation] {
    if (generation != saveGeneration_) return;
    saveTimerRunning_ = false;
    saveNoteNow();
  });
}

void YTranscriptPanel::stopSaveTimer() {
  saveTimerRunning_ = false;
  // A scheduled callback is not removed; the new number makes it return without saving.
  ++saveGeneration_;
}

// Sends the note just when it differs from the last saved text, so it can be called freely.
// Without a room the saveNote signal still goes out, but nothing is stored or requested.
void YTranscriptPanel::saveNoteNow() {
  if (currentNote_ != savedNote_) {
    emit saveNote(currentNote_);
    if (room_) {
      const std::string utf8 = currentNote_.toStdString();
      MeetingValueStore::instance().setNote(room_->id, utf8);
      notify(MeetingValueStore::kSaveNote, utf8);
    }
  }
  savedNote_ = currentNote_;
}

void YTranscriptPanel::saveNoteIfChanged() {
  // Compares the editor itself rather than currentNote_, so the text on screen is what gets saved.
  if (editor_->toPlainText() != savedNote_) {
    currentNote_ = editor_->toPlainText();
    saveNoteNow();
  }
}

void YTranscriptPanel::restoreNote(const QString& received) {
  // Typing that has not been saved yet wins over the stored note; it is saved in its turn.
  if (editor_->toPlainText() != savedNote_ || saveTimerRunning_) return;
  // Set before the editor is filled: setText triggers onNoteTextChanged, which would otherwise
  // take the received note for typing and send it back.
  savedNote_ = received;
  lastSaveTime_ = timer_->nowMs();
  editor_->setText(received);
}

void YTranscriptPanel::requestNote() { notify(MeetingValueStore::kNote); }

void YTranscriptPanel::onAddNote(QString added) {
  // As plain text on a new line: a chat or transcript line's markup is never read as HTML.
  editor_->moveCursor(QTextCursor::End);
  // Adding "b" to "a" gives "a", a line break and "b"; an empty note gets no leading break. The
  // insertion fires textChanged, so the addition is saved like typing.
  editor_->insertPlainText(editor_->document()->isEmpty() ? added : QStringLiteral("\n") + added);
  editor_->verticalScrollBar()->setValue(editor_->verticalScrollBar()->maximum());
  // A hidden note part is opened so that the user sees where the text went.
  if (noteContainer_->isHidden()) {
    noteContainer_->show();
    show();
  }
}

void YTranscriptPanel::clearNote() {
  // Pending text is saved first, then the timer is stopped, and the editor is emptied last; any
  // other order could lose the last edits.
  saveNoteIfChanged();
  stopSaveTimer();
  {
    // With signals on, the emptied editor would count as an edit and an empty note would be
    // scheduled for saving over the real one.
    QSignalBlocker quiet(editor_);
    editor_->clearText();
  }
  currentNote_.clear();
  savedNote_.clear();
}

// Prepares the panel for another meeting. The note is saved before the store is cleared: saved
// later, it would be written back into the emptied store.
void YTranscriptPanel::reset() {
  noteNotFetched_ = true;
  saveNoteIfChanged();
  MeetingValueStore::instance().clear();
  clearRows();
  closePanel();
  lastLineDay_ = 0;
  clearNote();
  // Back to "no edit yet", so the next meeting's first edit starts a new period instead of being
  // measured against an old time.
  lastSaveTime_ = -1;
  // Hidden directly because closePanel leaves both containers marked as shown; the toggles test
  // isHidden and would otherwise start by hiding them.
  noteContainer_->hide();
  chatTranscript_->hide();
}

// ------------------------------------------------------------------ saved chat

void YTranscriptPanel::onActionShowStatusSaveChat(bool isSuccess, QString path) {
  if (!isSuccess) return;
  auto* card = new YPopupDownloadMessage(true, path, this, timer_);
  // Places the card 2 pixels from the left and 10 above the bottom edge: in a panel 600 high, a
  // card of 80 goes to y = 510. This uses the size at this moment and is not repeated on a resize.
  card->move(2, height() - card->height() - 10);
  card->showPopup();
}

}  // namespace kestro_native
