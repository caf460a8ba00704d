/*
 * Builds the menu as one column of titled sections whose rows and headers are all kept in a map by
 * number, and the same numbers look up their texts. The id lists decide which rows exist, so they
 * have to be settled before the menu is built; a change of user mode edits them and rebuilds
 * everything. A click goes to a slot of the window, to a slot here that flips a lock, or straight
 * out as a hub signal, and then closes the menu. Lock, transcript and note states live in members
 * apart from the widgets, and are applied again after texts or rows change.
 */
#include "kestro_process/source/ui/control/ymoresetting.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "kestro_process/source/kestro_common/config/yconfigapp.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/kit/clickablewidget.h"
#include "kestro_process/source/ui/kit/yraisehand.h"

namespace kestro_native {

namespace {

// Row texts longer than the row are elided, the whole text in the tooltip.
void setRowText(YItemContextMenu* row, const QString& text, int menuWidth) {
  // The label is polished first so that a font from a style sheet is already in place when the
  // text is measured. A menu 300 wide leaves 252 pixels for the text, one 270 wide leaves 222.
  const int room = menuWidth - 48;
  if (row->textLabel()) row->textLabel()->ensurePolished();
  const QString shown = elideText(text, row->textLabel() ? row->textLabel()->font() : row->font(), room, Qt::ElideRight);
  row->setText(shown);
  // Qt tooltips detect rich text by themselves, so the text is escaped to show any markup
  // characters literally. A text that fits clears the tooltip left by an earlier, longer one.
  row->setToolTip(shown == text ? QString() : text.toHtmlEscaped());
}

// Also called before the ids are appended again, which keeps them from appearing twice in a list.
void removeNoteAndTranscript(QList<int>* meeting, QList<int>* actions) {
  for (int id : {14, 15, 18, 19}) meeting->removeAll(id);
  for (int id : {18, 19}) actions->removeAll(id);
}

}  // namespace

YMoreSetting::YMoreSetting(bool hostMenu, int userMode, QWidget* parent)
    : YSettingWidget(parent), hostMenu(hostMenu), userMode(userMode) {
  // The lists start out full from their initializers, so the constructor only has to take ids
  // away.
  if (userMode != 1) removeNoteAndTranscript(&meetingSettingItems, &actionItems);
  buildMenu();
}

bool YMoreSetting::transcriptSwitchOn() { return YConfigApp::instance().transcriptEnable == 1; }

// Null for an unknown id and also for the section headers 20 to 23, which are plain labels in the
// same map. Callers test the result, so they work in either kind of menu.
YItemContextMenu* YMoreSetting::row(int id) const { return qobject_cast<YItemContextMenu*>(itemWidgets.value(id)); }

void YMoreSetting::setUserMode(int mode) {
  userMode = mode;
  // Removing first makes repeated calls harmless: going from mode 1 to mode 1 still leaves each id
  // once, and in the initial order, since the four ids stood at the end of the list.
  removeNoteAndTranscript(&meetingSettingItems, &actionItems);
  if (mode != 0) {
    meetingSettingItems << 14 << 15 << 18 << 19;
    actionItems << 18 << 19;
  }
  buildMenu();
}

void YMoreSetting::buildMenu() {
  // The map is emptied before the widgets are deleted, so no lookup can return a pointer to a
  // deleted row.
  itemWidgets.clear();
  textIds.clear();
  if (mainLayout) {
    // takeAt hands over the layout item but not its widget, so both are deleted here. Spacing
    // items have no widget, and deleting null does nothing. Deleting a row also drops its click
    // connections.
    while (QLayoutItem* child = mainLayout->takeAt(0)) {
      delete child->widget();
      delete child;
    }
  }
  SignalSender* hub = SignalSender::instance();
  // This method runs again for every change of user mode. Without the disconnects each rebuild
  // would add another connection, and one hub signal would call the same slot several times.
  disconnect(hub, &SignalSender::actionChangeLanguage, this, nullptr);
  disconnect(hub, &SignalSender::actionEndMeeting, this, nullptr);
  disconnect(hub, &SignalSender::showTranscript, this, nullptr);
  disconnect(hub, &SignalSender::showNote, this, nullptr);
  // Maps a row or header id to its text id, for example row 10 to text 160. Rows 6 and 10 carry
  // their unlocked text here; relabel swaps in the locked one.
  textIds = {{3, 71},  {4, 72},   {6, 62},   {8, 65},   {10, 160}, {11, 68},  {12, 69}, {13, 74},
             {14, 149}, {15, 150}, {18, 152}, {19, 153}, {20, 75},  {21, 70},  {22, 67}, {23, 61}};
  // Needs textIds filled, and has to precede the two update calls at the end, which look for their
  // rows in itemWidgets.
  layoutMenu();
  connect(hub, SIGNAL(actionChangeLanguage()), this, SLOT(updateLanguage()));
  connect(hub, SIGNAL(actionEndMeeting()), this, SLOT(onReset()));
  connect(hub, SIGNAL(showTranscript(bool)), this, SLOT(updateTranscriptOption(bool)));
  connect(hub, SIGNAL(showNote(bool)), this, SLOT(updateNoteOption(bool)));
  updateTranscriptOption(false);
  updateNoteOption(false);
}

// Takes 9 + 1 + 5 = 15 pixels, which together with the 30 of a header makes the 45 that layoutMenu
// adds for a section followed by a line.
void YMoreSetting::addSeparator() {
  mainLayout->addSpacing(9);
  auto* line = new QFrame(this);
  line->setFixedHeight(1);
  line->setStyleSheet("QFrame {border: 1px solid #d8d8d8;}");
  mainLayout->addWidget(line);
  mainLayout->addSpacing(5);
}

// Returns the number of rows added. An empty list adds no header either and returns 0, which the
// caller uses to leave out the separator and the height as well.
int YMoreSetting::addSection(int headerId, const QList<int>& ids) {
  if (ids.isEmpty()) return 0;
  const LanguageManager& texts = LanguageManager::instance();
  auto* header = new QLabel(texts.getText(textIds.value(headerId)), this);
  header->setStyleSheet("QLabel {color: #7f8c99; font-size: 13px; font-family: Segoe UI; font-weight: 600;}");
  header->setContentsMargins(24, 0, 24, 0);
  header->setFixedHeight(30);
  mainLayout->addWidget(header);
  itemWidgets[headerId] = header;
  for (int id : ids) {
    auto* row = new YItemContextMenu(false, 0, this);
    row->setFixedHeight(30);
    // Elides against width(), so the caller must have fixed the menu's width before adding
    // sections.
    setRowText(row, texts.getText(textIds.value(id)), width());
    mainLayout->addWidget(row);
    itemWidgets[id] = row;
    connectRow(id, row);
  }
  return ids.size();
}

// The window's slots are connected by name, so the window needs no particular type, but a renamed
// slot is noticed only at run time. Without a window those rows merely close the menu.
void YMoreSetting::connectRow(int id, YItemContextMenu* row) {
  SignalSender* hub = SignalSender::instance();
  QWidget* window = parentWidgetKept();
  switch (id) {
    case 3:
      if (window) connect(row, SIGNAL(mouseClicked()), window, SLOT(changeToGridView()));
      break;
    case 4:
      if (window) connect(row, SIGNAL(mouseClicked()), window, SLOT(changeToSpeakerView()));
      break;
    case 6:
      connect(row, &ClickableWidget::mouseClicked, this, &YMoreSetting::onActionLockMeetingClicked);
      break;
    case 8:
      // muteAllDone lets only the first click send the signal; further clicks do nothing here
      // until setMuteAllDisabled(false) clears it.
      connect(row, &ClickableWidget::mouseClicked, this, [this, row] {
        row->setDisabledLook();
        if (!muteAllDone) {
          muteAllDone = true;
          emit SignalSender::instance()->actionMuteAllPartner(true);
        }
      });
      break;
    case 10:
      connect(row, &ClickableWidget::mouseClicked, this, &YMoreSetting::onActionLockShareScreenClicked);
      break;
    case 11:
      if (window) connect(row, SIGNAL(mouseClicked()), window, SLOT(showInviteMeetingPopup()));
      break;
    case 12:
      connect(row, &ClickableWidget::mouseClicked, hub, &SignalSender::actionCopyInfoRoomMeeting);
      break;
    case 13:
      connect(row, &ClickableWidget::mouseClicked, hub, &SignalSender::actionShowDeviceSettingPopup);
      break;
    case 14:
      connect(row, &ClickableWidget::mouseClicked, hub, &SignalSender::actionEnableTranscript);
      break;
    case 15:
      connect(row, &ClickableWidget::mouseClicked, hub, &SignalSender::actionDisableTranscript);
      break;
    case 18:
      connect(row, &ClickableWidget::mouseClicked, hub, &SignalSender::actionEnableMeetingNote);
      break;
    case 19:
      connect(row, &ClickableWidget::mouseClicked, hub, &SignalSender::actionDisableMeetingNote);
      break;
    default:
      break;
  }
  // Connected last on purpose: Qt calls slots in the order of connection, so the row's action runs
  // before the menu closes.
  connect(row, &ClickableWidget::mouseClicked, this, &QWidget::close);
}

void YMoreSetting::layoutMenu() {
  if (!mainLayout) {
    mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 17, 0, 17);
    mainLayout->setSpacing(0);
  }
  const int width = LanguageManager::instance().language() == 1 ? englishWidth : defaultWidth;
  int height = 0;
  // Heights count every row built, including those of a pair that is hidden later. Seven meeting
  // rows give 7 * 30 + 45 = 255, two invitation rows 105 and three setting rows 120, 480 in all.
  // The participant menu starts from 40, which is contained in the 85.
  if (hostMenu) {
    setFixedSize(width, 386);
    if (int rows = addSection(23, meetingSettingItems)) {
      addSeparator();
      height += rows * 30 + 45;
    }
    if (int rows = addSection(22, invitationItems)) {
      addSeparator();
      height += rows * 30 + 45;
    }
    if (int rows = addSection(21, settingItems)) height += rows * 30 + 30;
  } else {
    setFixedSize(width, 231);
    height = 40;
    if (!actionItems.isEmpty()) {
      const int rows = addSection(20, actionItems);
      addSeparator();
      height = rows * 30 + 85;
    }
    if (int rows = addSection(21, settingItems)) height += rows * 30 + 30;
  }
  setFixedHeight(height);
  // The rows were just created with their unlocked texts, so locks that were set before a rebuild
  // have to be put back on them.
  relabel();
}

// Swaps the two rows of an on/off pair. Ids without a widget are skipped, so it may be called for
// rows this menu does not have.
void YMoreSetting::showOneOf(int shownId, int hiddenId) {
  if (QWidget* hidden = itemWidgets.value(hiddenId)) hidden->hide();
  if (QWidget* shown = itemWidgets.value(shownId)) shown->show();
  if (YItemContextMenu* shownRow = row(shownId)) shownRow->clearHover();
}

// Shows the view one can switch to, not the current one: in grid view row 4 is shown, which calls
// changeToSpeakerView.
void YMoreSetting::setGridView(bool inGridView) {
  if (inGridView)
    showOneOf(4, 3);
  else
    showOneOf(3, 4);
}

void YMoreSetting::setMuteAllDisabled(bool disabled) {
  // A click on row 8 sets the same flag and look, so a later call with true returns at once, while
  // false brings the row back.
  if (disabled == muteAllDone) return;
  muteAllDone = disabled;
  if (YItemContextMenu* r = row(8)) {
    if (disabled)
      r->setDisabledLook();
    else
      r->setEnabledLook();
  }
}

void YMoreSetting::setInviteDisabled(bool disabled) {
  if (YItemContextMenu* r = row(11)) {
    if (disabled)
      r->setDisabledLook();
    else
      r->setEnabledLook();
  }
}

// Only takes over a state decided elsewhere. It emits nothing, unlike the click slot, so applying
// a state does not send it out again.
void YMoreSetting::setMeetingLocked(bool locked) {
  meetingLocked = locked;
  relabel();
}

void YMoreSetting::setShareScreenLocked(bool locked) {
  shareScreenLocked = locked;
  relabel();
}

void YMoreSetting::setTranscriptAvailable(bool available) {
  if (available) {
    // Passing the remembered state back in picks the right row of the pair; hiding the rows below
    // leaves that state untouched.
    updateTranscriptOption(transcriptOn);
    return;
  }
  for (int id : {14, 15})
    if (QWidget* w = itemWidgets.value(id)) w->hide();
}

void YMoreSetting::setNoteAvailable(bool available) {
  if (available) {
    updateNoteOption(noteOn);
    return;
  }
  YItemContextMenu* enable = row(18);
  QWidget* disable = itemWidgets.value(19);
  if (enable && disable) {
    enable->setDisabledLook();
    disable->hide();
  }
}

// The switch is read at every opening, so a change in the configuration takes effect without
// rebuilding the menu.
void YMoreSetting::showMenu() {
  if (transcriptSwitchOn()) {
    updateTranscriptOption(transcriptOn);
  } else {
    for (int id : {14, 15})
      if (QWidget* w = itemWidgets.value(id)) w->hide();
  }
  show();
}

void YMoreSetting::relabel() {
  const LanguageManager& texts = LanguageManager::instance();
  if (YItemContextMenu* r = row(6)) setRowText(r, texts.getText(meetingLocked ? 63 : 62), width());
  if (YItemContextMenu* r = row(10)) setRowText(r, texts.getText(shareScreenLocked ? 161 : 160), width());
}

void YMoreSetting::updateLanguage() {
  const LanguageManager& texts = LanguageManager::instance();
  // The width comes first because setRowText measures the new texts against it.
  setFixedWidth(texts.language() == 1 ? englishWidth : defaultWidth);
  for (auto it = itemWidgets.cbegin(); it != itemWidgets.cend(); ++it) {
    const QString text = texts.getText(textIds.value(it.key()));
    if (auto* r = qobject_cast<YItemContextMenu*>(it.value()))
      setRowText(r, text, width());
    else if (auto* label = qobject_cast<QLabel*>(it.value()))
      label->setText(text);
  }
  // The loop gave rows 6 and 10 their unlocked texts from textIds, so this must follow it.
  relabel();
}

void YMoreSetting::updateTranscriptOption(bool on) {
  if (userMode != 1) return;
  // Stored before the rows and the switch are checked, so a state that arrives while the switch is
  // off is shown by showMenu once it is on. When on, row 15, which sends the disable signal, takes
  // the place of row 14.
  transcriptOn = on;
  if (!transcriptSwitchOn() || !itemWidgets.contains(14) || !itemWidgets.contains(15)) return;
  if (on)
    showOneOf(15, 14);
  else
    showOneOf(14, 15);
}

void YMoreSetting::updateNoteOption(bool on) {
  if (userMode != 1) return;
  noteOn = on;
  if (!itemWidgets.contains(18) || !itemWidgets.contains(19)) return;
  if (on)
    showOneOf(19, 18);
  else
    showOneOf(18, 19);
}

void YMoreSetting::onReset() {
  if (YItemContextMenu* r = row(8)) r->setEnabledLook();
  meetingLocked = false;
}

// The flag flips before the signal goes out, so the signal carries the new state: the first click
// on an unlocked meeting shows text 63 and emits true.
void YMoreSetting::onActionLockMeetingClicked() {
  meetingLocked = !meetingLocked;
  relabel();
  emit SignalSender::instance()->actionLockMeeting(meetingLocked);
}

void YMoreSetting::onActionLockShareScreenClicked() {
  shareScreenLocked = !shareScreenLocked;
  relabel();
  emit SignalSender::instance()->actionLockAllShareScreen();
}

}  // namespace kestro_native
