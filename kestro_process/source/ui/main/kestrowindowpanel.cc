// The window's side panel: the chat and transcript part above the note part, created with the
// join information and placed at the window's left edge; the views start at its width.
#include "kestro_process/source/kestro_common/data/signaldata.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/control/transcript/ytranscriptpanel.h"
#include "kestro_process/source/ui/control/ychatpanel.h"
#include "kestro_process/source/ui/main/kestrowindow.h"
#include "kestro_process/source/ui/main/ybottombar.h"

namespace kestro_native {

using YTranscriptPanel_NS::ViewMode;

// Switches the parts of the side panel on and off and has the views laid out again around it.
// ensureSidePanel builds the panel once, for the first action that opens or toggles a part; the
// disabling actions and incoming transcript data do nothing before that. The panel's view mode
// says which parts show, while sidePanelOpen_ and the bar's note state record on the window's side
// whether it is open.
void KestroWindow::connectPanelSignals() {
  if (bottomBar_) {
    // These connections are matched by name at run time, so renaming a signal or slot breaks them
    // with a warning in the log rather than a compile error.
    connect(bottomBar_, SIGNAL(actionToggleChat()), this, SLOT(onActionToggleChat()));
    connect(bottomBar_, SIGNAL(actionToggleNote()), this, SLOT(onActionToggleNote()));
  }
}

void KestroWindow::ensureSidePanel() {
  if (sidePanel_) return;
  sidePanel_ = new YTranscriptPanel(this);
  sidePanel_->hide();
  chatPanel_ = new YChatPanel(sidePanel_);
  YChatPanel* chat = chatPanel_;
  // The chat is a child of the panel, so the captured pointer stays valid as long as the panel
  // that holds the callback.
  sidePanel_->setChatPanel(chat, [chat] { chat->showPanel(); });
  sidePanel_->setMeetingInfo(roomInfo_, isHost_);
  placeSidePanel();
  // Has the same effect as setSidePanelOpen(false).
  connect(sidePanel_, &YTranscriptPanel::onClose, this, [this] {
    if (bottomBar_) bottomBar_->setNotePanelOpen(false);
    sidePanelOpen_ = false;
    relayout(false, true);
  });
  // The window may not shrink below 700 while a part shows, which leaves room for the panel's 300
  // beside the views; closed, 570 is enough.
  connect(sidePanel_, &YTranscriptPanel::viewModeChanged, this,
          [this](ViewMode mode) { setMinimumWidth(mode != YTranscriptPanel_NS::Closed ? 700 : 570); });
}

void KestroWindow::placeSidePanel() {
  if (!sidePanel_) return;
  // The panel ends above the bar when there is one. The lower limit of 0 covers a window shorter
  // than the bar, where the height would turn negative.
  sidePanel_->setFixedSize(300, std::max(0, height() - (bottomBar_ ? kBarHeight : 0)));
  sidePanel_->move(0, 0);
}

int KestroWindow::sidePanelWidth() const { return YTranscriptPanel::visibleWidth(sidePanel_); }

void KestroWindow::setSidePanelOpen(bool open) {
  if (bottomBar_) bottomBar_->setNotePanelOpen(open);
  sidePanelOpen_ = open;
  relayout(false, true);
}

// In an open panel the part is added, so enabling the transcript beside a visible note keeps the
// note; a closed panel opens with the requested part alone.
void KestroWindow::openSidePanelPart(int bit) {
  ensureSidePanel();
  if (sidePanel_->viewMode() != YTranscriptPanel_NS::Closed)
    sidePanel_->addViewMode(bit);
  else
    sidePanel_->setViewMode(static_cast<ViewMode>(bit));
  setSidePanelOpen(true);
}

void KestroWindow::onActionEnableTranscript() { openSidePanelPart(YTranscriptPanel_NS::Transcript); }

void KestroWindow::onActionEnableMeetingNote() { openSidePanelPart(YTranscriptPanel_NS::Note); }

void KestroWindow::onActionDisableTranscript() {
  if (!sidePanel_) return;
  // The window counts as closed only when no part is left; a note that still shows keeps it open.
  if (sidePanel_->toggleViewMode(YTranscriptPanel_NS::Transcript) == YTranscriptPanel_NS::Closed)
    setSidePanelOpen(false);
}

void KestroWindow::onActionDisableMeetingNote() {
  if (!sidePanel_) return;
  const int mode = sidePanel_->viewMode();
  // Without a visible note there is nothing to turn off, and the toggle below would switch it on
  // instead.
  if (mode == YTranscriptPanel_NS::Closed || mode == YTranscriptPanel_NS::Transcript) return;
  bool open = true;
  // The note alone closes the whole panel; with both parts showing, only the note goes and the
  // panel stays open for the transcript.
  if (mode == YTranscriptPanel_NS::Note) {
    sidePanel_->setViewMode(YTranscriptPanel_NS::Closed);
    open = false;
  } else if (mode == YTranscriptPanel_NS::Both) {
    sidePanel_->toggleViewMode(YTranscriptPanel_NS::Note);
  }
  setSidePanelOpen(open);
}

void KestroWindow::onActionToggleNote() {
  ensureSidePanel();
  sidePanel_->toggleNotePart();
  relayout(false, true);
}

void KestroWindow::onActionToggleChat() {
  ensureSidePanel();
  sidePanel_->toggleChatPart();
  relayout(false, true);
}

void KestroWindow::onActionChangeStateTogglePanel(bool) { relayout(false, true); }

void KestroWindow::addTranscript(std::shared_ptr<YTranscriptMsgData> line) {
  // Lines that arrive before the panel exists are not kept.
  if (sidePanel_ && line) sidePanel_->addTranscript(std::move(line));
}

void KestroWindow::toggleTranscript(std::shared_ptr<YToggleTranscriptData> toggle) {
  // A switch meant for another room is ignored, as is one that arrives before the room information
  // or the panel exists.
  if (!sidePanel_ || !toggle || !roomInfo_ || toggle->roomId != roomInfo_->id) return;
  if (toggle->enable)
    sidePanel_->addViewMode(YTranscriptPanel_NS::Transcript);
  else
    sidePanel_->toggleViewMode(YTranscriptPanel_NS::Transcript);
}

}  // namespace kestro_native
