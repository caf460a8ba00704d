// The window's bottom bar, participants panel, invitation and information popups, and the host
// actions they start.
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/share/ysharedwindowsmanager.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/control/chat/ychatview.h"
#include "kestro_process/source/ui/control/hosttransfer/popupbansharescreen.h"
#include "kestro_process/source/ui/control/popups/popupkickout.h"
#include "kestro_process/source/ui/control/share/ysharedwindowspicker.h"
#include "kestro_process/source/ui/control/transcript/ytranscriptpanel.h"
#include "kestro_process/source/ui/control/yinfomeeting.h"
#include "kestro_process/source/ui/control/participant/yinvitemeetingpopup.h"
#include "kestro_process/source/ui/control/participant/yparticipantsetting.h"
#include "kestro_process/source/ui/kit/ymodal.h"
#include "kestro_process/source/ui/kit/ytoast.h"
#include "kestro_process/source/ui/kit/ytopbar.h"
#include "kestro_process/source/ui/main/kestrowindow.h"
#include "kestro_process/source/ui/main/ybottombar.h"

namespace kestro_native {

namespace {

// Joins the bottom bar to the rest of the window: the bar gets its chat button, share picker and
// share state through a table of callbacks, and window state such as the user mode, mute-all and
// lock is pushed back into it. connectBarSignals creates the bar on its first call, and the
// methods that feed it check for it and skip it until then. The mode and the mute-all state are
// also kept in userMode_ and muteAllOn_, because the participants panel and the information popup
// are built on demand and read them there. resetControls puts bar and panel back between meetings.
BottomBarServices barServices() {
  BottomBarServices s;
  s.makeChatButton = [](QWidget* parent) -> YSvgButton* { return new YChatButton(parent); };
  // The button arrives as a plain YSvgButton; the cast yields null for one that is no YChatButton,
  // and the call then does nothing.
  s.addChatUnread = [](YSvgButton* b) {
    if (auto* chat = qobject_cast<YChatButton*>(b)) chat->addUnread();
  };
  s.clearChatUnread = [](YSvgButton* b) {
    if (auto* chat = qobject_cast<YChatButton*>(b)) chat->clearUnread();
  };
  s.makeSharePicker = [](YUiEventCallback*, QWidget* parent) -> QWidget* { return new YSharedWindowsPicker(parent); };
  // A picker that is no YModal is still shown, as an ordinary widget.
  s.showSharePicker = [](QWidget* picker) {
    if (auto* modal = qobject_cast<YModal*>(picker))
      modal->showModal();
    else
      picker->show();
  };
  s.stopCurrentShare = [] { YSharedWindowsManager::instance()->stopCurrentShare(); };
  // An empty result covers both a source the manager has no record of and a share that is a
  // window; a shared screen comes back as its source id.
  s.sharedScreenIndex = []() -> std::optional<int> {
    YSharedWindowsManager* shares = YSharedWindowsManager::instance();
    const int source = shares->currentSourceId();
    auto info = shares->windowInfo(source);
    if (!info || !info->isScreen) return std::nullopt;
    return source;
  };
  return s;
}

}  // namespace

void KestroWindow::connectBarSignals() {
  // The guard makes a repeated call harmless: a second bar or a second set of connections would
  // run each action twice.
  if (!bottomBar_) {
    bottomBar_ = new YBottombar(this, events_, barServices());
    bottomBar_->setFixedSize(width(), 55);
    bottomBar_->move(0, height() - 55);
    // The bar is placed by hand, so the bottom margin is what keeps the layout's contents from
    // running underneath it.
    if (layout()) layout()->setContentsMargins(0, 0, 0, 55);
    connect(bottomBar_, &YBottombar::OnShowParticipantSetting, this, &KestroWindow::showSettingParticipant);
    connect(this, &KestroWindow::raiseHandButtonReset, bottomBar_, &YBottombar::lowerHand);
    connect(this, &KestroWindow::shareScreenStopRequested, bottomBar_, &YBottombar::stopShareScreen);
  }
  // Runs on later calls too, so the bar's grid state follows viewMode_ even when the bar already
  // exists.
  bottomBar_->setGridView(viewMode_ == 1);
}

// Follows the window's size: in a window 600 high the bar's top is at 545. Raising it matters
// because sibling widgets created after the bar would otherwise be stacked over it.
void KestroWindow::placeBottomBar() {
  if (!bottomBar_) return;
  bottomBar_->setFixedSize(width(), 55);
  bottomBar_->move(0, height() - 55);
  bottomBar_->raise();
}

void KestroWindow::resetControls() {
  if (bottomBar_) {
    bottomBar_->resetState();
    bottomBar_->closeSharePicker();
    bottomBar_->setLocalParticipant(nullptr);
    bottomBar_->setAllMuted(false);
    // userMode_ survives the reset, so a window in mode 0 keeps a restricted bar.
    bottomBar_->setRestricted(userMode_ == 0);
    bottomBar_->lowerHand();
  }
  muteAllOn_ = false;
  // A new panel for the next meeting: nothing of this one's (its "Mute all" state) carries over.
  if (participantPanel_) {
    participantPanel_->hide();
    // Hiding can raise aboutToHide, whose handler still uses the panel, so the deletion waits for
    // the event loop. With the pointer cleared, the next showSettingParticipant builds a new
    // panel.
    participantPanel_->deleteLater();
    participantPanel_ = nullptr;
  }
}

void KestroWindow::setUserMode(int mode) {
  // Stored before the check for the bar, because resetControls, the participants panel and the
  // information popup read it later. Mode 0 is the restricted one and also disables inviting.
  userMode_ = mode;
  if (!bottomBar_) return;
  bottomBar_->setRestricted(mode == 0);
  bottomBar_->setUserMode(mode);
}

void KestroWindow::setOthersSharing(bool on) {
  if (bottomBar_) bottomBar_->setOthersSharing(on);
}

// Turns the compact share layout on and off. Turning it on needs the shared windows manager to
// report a running share already; otherwise nothing changes. Turning it off always clears the
// sharing state, but moves the window only when a geometry was saved.
void KestroWindow::setShareScreenLayout(bool sharing) {
  YSharedWindowsManager* shares = YSharedWindowsManager::instance();
  // A share that already ended elsewhere still takes the bar out of its sharing look.
  if (sharing && !shares->isSharing()) return;
  shares->setSharing(sharing);
  if (bottomBar_) bottomBar_->setSharing(sharing);
  if (sharing) {
    // One share can report "on" twice (the server's share signal and the share stream's video
    // state): only the first saves the geometry, so the end of the share restores the real one.
    if (!compactLayout_) {
      savedGeometry_ = geometry();
      savedMaximized_ = isMaximized();
    }
    compactLayout_ = true;
    const int w = sidePanelOpen_ ? 700 : 570;  // room for the side panel beside the views
    // The window leaves the maximized state first, so that the compact geometry applies to a
    // normal window.
    showNormal();
    const QScreen* primary = QGuiApplication::primaryScreen();
    // Puts the window at the right edge of the primary screen: 1920 wide with the panel closed
    // gives x = 1920 - 570 = 1350. Without a primary screen x becomes 0.
    setGeometry((primary ? primary->geometry().width() : w) - w, 60, w, 500);
  } else if (savedGeometry_.isValid()) {
    // Cleared so that the next share saves the geometry afresh.
    compactLayout_ = false;
    setGeometry(savedGeometry_);
    // The geometry alone would bring back the size but not the maximized state, so that is
    // restored after it.
    if (savedMaximized_) showMaximized();
  }
}

// The toast and both bars change at once, without waiting for an answer to the request.
void KestroWindow::menuLockRoom(bool isLock) {
  if (events_) events_->OnUiLockMeeting(isLock);
  YToastManager::instance()->showToast(LanguageManager::instance().getText(isLock ? 113 : 114), 0);
  if (bottomBar_) bottomBar_->setLocked(isLock);
  if (topBar_) topBar_->setLocked(isLock);
}

void KestroWindow::menuMuteAllPartner(bool isMute) {
  if (events_) events_->OnUiMuteAllPartner(isMute, this);
  // Remembered for a participants panel opened later, which takes it in showSettingParticipant.
  muteAllOn_ = isMute;
  if (bottomBar_) bottomBar_->setAllMuted(isMute);
}

void KestroWindow::menuKickPartner(uint32_t id) {
  auto* popup = new PopupKickout(QString::fromStdString(MeetingUserCache::instance().displayNameOf(id)),
                                 static_cast<int>(id), this);
  popup->showModal();
}

void KestroWindow::onActionBanShareScreen(uint32_t id) {
  auto* popup = new PopupBanShareScreen(QString::fromStdString(MeetingUserCache::instance().displayNameOf(id)),
                                        static_cast<int>(id), this);
  popup->showModal();
}

void KestroWindow::showInviteMeetingPopup() {
  if (!invitePopup_) invitePopup_ = new YInviteMeetingPopup(this, events_);
  // The list is requested only while there is none or it is empty; the popup is given whatever is
  // held at this point.
  if ((!friendList_ || friendList_->friends.empty()) && events_) events_->OnUiRequestFriendList();
  invitePopup_->setFriendList(friendList_);
  invitePopup_->showModal();
  if (temporaryUnmute_) endTemporaryUnmute();
}

void KestroWindow::showInfoMeeting(bool isInitMeeting) {
  const auto host = roomInfo_ ? roomInfo_->host() : nullptr;
  // The host's name is read below, so without room information or a host no popup opens.
  if (!host) return;
  auto* popup = new YInfoMeetingPopup(this, isInitMeeting);
  popup->setTopic(QString::fromStdString(roomInfo_->name));
  popup->setMeetingId(QString::fromStdString(roomInfo_->id));
  popup->setMeetingUrl(QString::fromStdString(roomInfo_->shareLink));
  popup->setPassword(QString::fromStdString(roomInfo_->password));
  popup->setHost(QString::fromStdString(host->name));
  popup->setInviteDisabled(userMode_ == 0);
  popup->showModal();
  // The popup is the connection's context, so the connection ends with it and the handler cannot
  // run on a deleted popup.
  connect(SignalSender::instance(), &SignalSender::actionEndMeeting, popup, [popup] {
    popup->hideModal();
    popup->deleteLater();
  });
}


void KestroWindow::showInfoJoinMeetingSuccess(bool isOffMic, bool isOffCam) {
  joinInfoPopup_ = new YInfoJoinMeeting(roomInfo_, isOffMic, isOffCam, this);
  joinInfoPopup_->showModal();
}

// Builds the panel on first use, then feeds it the current state on every opening, since closing
// clears its list.
void KestroWindow::showSettingParticipant() {
  if (!participantPanel_) {
    participantPanel_ = new YParticipantSetting(this, events_, isHost_);
    // Runs for closePopup and for aboutToHide. The hide() in here can itself raise aboutToHide, so
    // the steps must tolerate being repeated.
    auto reset = [this, panel = participantPanel_] {
      panel->hide();
      panel->clearList();
      if (bottomBar_) bottomBar_->resetButton(4);
    };
    connect(participantPanel_, &YSettingWidget::closePopup, this, reset);
    connect(participantPanel_, &QMenu::aboutToHide, this, reset);
    connect(SignalSender::instance(), &SignalSender::actionEndMeeting, participantPanel_, [panel = participantPanel_] {
      panel->hide();
      panel->clearList();
    });
  }
  // The strip's participants in the strip's order, the others in front of them.
  QList<int> ids = speakerStrip_ ? speakerStrip_->getListSpeakerCur() : QList<int>();
  const ParticipantMap map = participants();
  // Each missing id goes to the very front, so later ones end up before earlier ones: a strip of
  // 5, 7 with 3 and then 9 missing gives 9, 3, 5, 7. Id 2 is not added here.
  for (const auto& [id, tile] : map)
    if (id != 2 && !ids.contains(id)) ids.push_front(id);
  participantPanel_->setInviteDisabled(userMode_ == 0);
  participantPanel_->setAllMuted(muteAllOn_);
  participantPanel_->setRoomInfo(roomInfo_);
  participantPanel_->setHost(isHost_);
  participantPanel_->setShareStreamId(YSharedWindowsManager::instance()->shareStreamId());
  participantPanel_->setParticipants(map, ids);
  const QSize size = participantPanel_->size();
  // The panel is a menu with its own top-level window, so it needs global coordinates. In a window
  // of 1000 by 700, a panel of 300 by 400 lands at 690, 245 inside the window: 10 from the right
  // edge and just above the bar.
  participantPanel_->move(mapToGlobal(QPoint(width() - size.width() - 10, height() - size.height() - 55)));
  participantPanel_->show();
}

void KestroWindow::onActionNewMessage() {
  // Seen at once when the panel's chat shows in the active window.
  if (sidePanel_ && isActiveWindow() && sidePanel_->chatPanel() && sidePanel_->chatPanel()->isVisible()) return;
  // A visible chat in an inactive window still counts as unread.
  if (bottomBar_) bottomBar_->addChatUnread();
}

}  // namespace kestro_native
