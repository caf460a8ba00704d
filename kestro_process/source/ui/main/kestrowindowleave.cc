// The window's leave confirmation and the host transfer before a host leaves.
#include <QCloseEvent>

#include "kestro_process/source/kestro_common/klog.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/kit/yconfirm.h"
#include "kestro_process/source/ui/kit/ytoast.h"
#include "kestro_process/source/ui/main/kestrowindow.h"
#include "kestro_process/source/ui/control/hosttransfer/yhosttransferpopup.h"
#include "kestro_process/source/ui/base/keepdisplayawake.h"

namespace kestro_native {

// Turns a request to close the window into a question and the answer into staying, leaving or
// ending the meeting. A host who chooses to leave is first offered a transfer: onTransferTo sends
// the request and onGrantHostAnswer leaves once it succeeds. leaveConfirmOpen_ stays set from the
// confirmation through the transfer popup, and grantHostPending_ marks an answer still awaited.
// Leaving and ending both clear the two flags, hide the window, tell the event callback and then
// emit actionEndMeeting.
void KestroWindow::closeEvent(QCloseEvent* event) {
  event->ignore();  // the window never closes: it asks first
  openLeaveConfirm();
}

void KestroWindow::openLeaveConfirm() {
  // A repeated close request would otherwise stack a second dialog on the first, or on the
  // transfer popup.
  if (leaveConfirmOpen_) return;
  const LanguageManager& t = LanguageManager::instance();
  // The same signals mean different things in the two branches. For a host the primary button ends
  // the meeting, the secondary one leaves and the extra one dismisses; for others the primary
  // button leaves and the secondary one dismisses.
  if (isHost_) {
    leaveConfirm_ = new YConfirm(t.getText(85), t.getText(84), this);
    leaveConfirm_->setButtonTexts(t.getText(83), 5, t.getText(80), 4, t.getText(79), 1);
    connect(leaveConfirm_, &YModal::onClose, this, [this] {
      closeLeaveConfirm();
      leaveConfirmOpen_ = false;
    });
    connect(leaveConfirm_, &YModal::onExtraClick, this, [this] {
      closeLeaveConfirm();
      leaveConfirmOpen_ = false;
    });
    connect(leaveConfirm_, &YModal::onSecondaryClick, this, [this] {
      closeLeaveConfirm();
      // With nobody to hand over to, the host leaves at once. Otherwise leaveConfirmOpen_ stays
      // set while the transfer popup is up.
      if (!offerHostTransfer()) leaveMeetingNow();
    });
    connect(leaveConfirm_, &YModal::onPrimaryClick, this, [this] {
      closeLeaveConfirm();
      endMeetingForAll();
    });
  } else {
    leaveConfirm_ = new YConfirm(t.getText(82), t.getText(81), this);
    leaveConfirm_->setButtonTexts(t.getText(80), 5, t.getText(79), 1, QString(), -1);
    auto dismiss = [this] {
      closeLeaveConfirm();
      leaveConfirmOpen_ = false;
    };
    connect(leaveConfirm_, &YModal::onClose, this, dismiss);
    connect(leaveConfirm_, &YModal::onSecondaryClick, this, dismiss);
    connect(leaveConfirm_, &YModal::onPrimaryClick, this, [this] {
      closeLeaveConfirm();
      leaveMeetingNow();
    });
  }
  leaveConfirm_->showModal();
  leaveConfirmOpen_ = true;
}

// Called from the dialog's own signals, so the dialog is deleted only after control returns to the
// event loop. Clearing the pointer makes a second call do nothing.
void KestroWindow::closeLeaveConfirm() {
  if (!leaveConfirm_) return;
  leaveConfirm_->hideModal();
  leaveConfirm_->deleteLater();
  leaveConfirm_ = nullptr;
}

void KestroWindow::leaveMeetingNow() {
  leaveConfirmOpen_ = false;
  // A grant answer that arrives after this is dropped by onGrantHostAnswer, so the user does not
  // leave twice.
  grantHostPending_ = false;
  keepDisplayAwake(false);
  hide();
  if (events_) events_->OnUiLeaveMeeting();
  emit SignalSender::instance()->actionEndMeeting();
}

void KestroWindow::endMeetingForAll() {
  grantHostPending_ = false;
  keepDisplayAwake(false);
  hide();
  if (events_) events_->OnUiEndMeeting();
  leaveConfirmOpen_ = false;
  emit SignalSender::instance()->actionEndMeeting();
  // Free-standing: it stays on the desktop while the window is hidden.
  auto* toast = new Toast(nullptr, LanguageManager::instance().getText(19), 3000, true, 1);
  toast->showToast();
}

// Returns false without showing anything when there is no candidate; the popup already made is
// then kept for the next try.
bool KestroWindow::offerHostTransfer() {
  if (!hostTransferPopup_) {
    hostTransferPopup_ = new YHostTransferPopup(this);
    connect(hostTransferPopup_, &YHostTransferPopup::leave, this, [this] {
      closeHostTransferPopup();
      leaveMeetingNow();
    });
    connect(hostTransferPopup_, &YHostTransferPopup::cancel, this, [this] {
      closeHostTransferPopup();
      leaveConfirmOpen_ = false;
    });
    // The id is taken by value, so it outlasts the popup that is closed before it is used.
    connect(hostTransferPopup_, &YHostTransferPopup::hostTransfer, this, [this](std::string userId) {
      closeHostTransferPopup();
      onTransferTo(userId);
    });
  }
  std::vector<RoomUserPtr> candidates;
  for (const auto& [id, record] : userRecords_) {
    // Skips empty records, id 2 and users of type 0; the next check drops those without a tile. Of
    // records 2, 5 with type 0, 7 with type 1 and a tile, and 8 without a tile, only 7 is offered.
    if (!record || id == 2 || record->userType == 0) continue;
    if (!participant(id)) continue;
    auto user = std::make_shared<ParserRoomUsers::KestroRoomUserInfo>();
    user->peer = static_cast<int>(record->peerId);
    user->id = record->id;
    user->name = record->name;
    user->avatarUrl = record->avatarUrl;
    user->type = record->userType;
    candidates.push_back(std::move(user));
  }
  if (candidates.empty()) return false;
  hostTransferPopup_->setCandidates(candidates);
  hostTransferPopup_->showModal();
  return true;
}

void KestroWindow::closeHostTransferPopup() {
  if (!hostTransferPopup_) return;
  hostTransferPopup_->hideModal();
  hostTransferPopup_->deleteLater();
  hostTransferPopup_ = nullptr;
}

void KestroWindow::onTransferTo(const std::string& userId) {
  // Cleared before the request goes out, so the window can ask again while the answer is pending
  // or if no request is sent.
  leaveConfirmOpen_ = false;
  if (userId.empty()) return;
  if (!roomInfo_) {
    KLOG(kLogError, "grant host: no room information");
    return;
  }
  // The grant-host request 513: the event interface names it OnUiRequestRoomUser (the window's
  // flow calls it the host transfer); the interface's name holds.
  grantHostPending_ = true;
  // The pending flag is already set here, so even an answer that arrives during the call is
  // accepted.
  if (events_) events_->OnUiRequestRoomUser(roomInfo_->id, userId, this);
}

void KestroWindow::onGrantHostAnswer(bool ok) {
  // An answer that no longer waits (the user left or ended by hand meanwhile, or this is another
  // meeting) must not leave a second time.
  if (!grantHostPending_) {
    KLOG(kLogFlow, "grant host: late answer dropped");
    return;
  }
  grantHostPending_ = false;
  // A refused transfer keeps the user in the meeting, with a toast and no flag left set, so
  // leaving can be tried again.
  if (!ok) {
    YToastManager::instance()->showToast(LanguageManager::instance().getText(208), 0);
    return;
  }
  leaveMeetingNow();
}

// Clears the pending flag so that an answer belonging to the old meeting is dropped. The transfer
// popup is reset and kept, while the confirmation is deleted.
void KestroWindow::resetLeaveState() {
  grantHostPending_ = false;
  closeLeaveConfirm();
  if (hostTransferPopup_) hostTransferPopup_->reset();
  leaveConfirmOpen_ = false;
}

}  // namespace kestro_native
