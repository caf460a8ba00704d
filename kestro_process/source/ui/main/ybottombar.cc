/*
 * Builds a row of meeting controls in three groups, keyed by integer ids, and turns clicks into
 * signals, callback calls or popups. The ids index the icon, button and popup maps; 1 and 2,
 * microphone and camera, are split buttons held in micGroup and cameraGroup instead. A device
 * click only asks uiCallback for the change, and the picture follows when updateMicState or
 * updateCameraState is called. Other clicks go through onButtonClicked and openPopupFor, with
 * openPopupId naming the open popup, 0 for none. The more menu is made on demand and dropped when
 * the host role changes or the state is reset.
 */
#include "kestro_process/source/ui/main/ybottombar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QPaintEvent>

#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/cache_manager/yinfocache.h"
#include "kestro_process/source/kestro_common/config/yconfigapp.h"
#include "kestro_process/source/kestro_common/klog.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/kestro_process/yuieventcallback.h"
#include "kestro_process/source/ui/control/ymoresetting.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/yraisehand.h"
#include "kestro_process/source/ui/kit/ytoast.h"

namespace kestro_native {

namespace {
const char kSvg[] = ":/icon/resources/svg/";
QString icon(const char* name) { return QString(kSvg) + name; }
}  // namespace

YBottombar::YBottombar(QWidget* window, YUiEventCallback* uiCallback, BottomBarServices services)
    : QWidget(window), window(window), uiCallback(uiCallback), services_(std::move(services)) {
  initKitResources();
  normalIcons = {{1, icon("mic-on-button.svg")},
                 {2, icon("cam-on-button.svg")},
                 {4, icon("participant.svg")},
                 {5, icon("sharescreen.svg")},
                 {6, icon("note.svg")},
                 {8, icon("more.svg")},
                 {9, icon("btn-end-meeting-midle-normal.svg")},
                 {10, icon("raisehand.svg")},
                 {11, icon("chat.svg")}};
  activeIcons = {{1, icon("mic-off-button.svg")}, {2, icon("cam-off-button.svg")}, {5, icon("sharescreen-off.svg")}};
  hoverIcons = {{9, icon("btn-end-meeting-midle-hover.svg")}};
  selectedIcons = {{9, icon("btn-end-meeting-midle-selected.svg")}};
  tooltipIds = {{10, 87}};
  // Must come after the maps above are filled: buildGroup copies icons and tooltip ids out of them
  // while it creates the buttons.
  buildLayout();

  SignalSender* hub = SignalSender::instance();
  connect(hub, SIGNAL(actionEndMeeting()), this, SLOT(onActionEndMeeting()));
  connect(hub, SIGNAL(actionTemporaryUnmute(bool)), this, SLOT(temporaryUnmute(bool)));
  // Remembered because the more menu may not exist yet; createMoreMenu hands the value to the menu
  // it builds.
  connect(hub, &SignalSender::showNote, this, [this](bool shown) { noteShown = shown; });
  connect(hub, SIGNAL(actionChangeStateToggleNote(bool)), this, SLOT(onActionChangeStateToggleNote(bool)));
  connect(hub, SIGNAL(actionChangeStateToggleChatAndTrans(bool)), this,
          SLOT(onActionChangeStateToggleChatAndTrans(bool)));
  connect(hub, &SignalSender::actionChangeLanguage, this, [this] {
    const LanguageManager& texts = LanguageManager::instance();
    if (stopButton) stopButton->setText(texts.getText(92));
    if (captionLabel) captionLabel->setText(texts.getText(91));
  });
}

YBottombar::~YBottombar() {
  // The ring and the caption are top-level windows of their own.
  delete shareBorder;
  delete shareCaption;
}

void YBottombar::paintEvent(QPaintEvent* e) {
  QPainter painter(this);
  painter.fillRect(e->rect(), barColor);
}

void YBottombar::buildLayout() {
  mainLayout = new QHBoxLayout(this);
  mainLayout->setContentsMargins(10, 0, 10, 0);
  mainLayout->setSpacing(0);

  leftLayout = new QHBoxLayout();
  leftLayout->setSpacing(0);
  leftLayout->setAlignment(Qt::AlignLeft);
  mainLayout->addLayout(leftLayout, 0);
  // Keeps 110 pixels on the left when that group has nothing to show. applyUserMode switches it on
  // again if hiding the note button leaves the left group without a shown button.
  leftSpacer = new QWidget(this);
  leftSpacer->setFixedWidth(110);
  leftSpacer->setVisible(leftGroup.isEmpty());
  leftLayout->addWidget(leftSpacer, 0);
  buildGroup(leftGroup, leftLayout, false);

  middleLayout = new QHBoxLayout();
  middleLayout->setSpacing(13);
  middleLayout->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  mainLayout->addLayout(middleLayout, leftGroup.isEmpty() ? 1 : 0);
  buildGroup(middleGroup, middleLayout, true);

  rightLayout = new QHBoxLayout();
  rightLayout->setSpacing(0);
  rightLayout->setAlignment(Qt::AlignRight);
  mainLayout->addLayout(rightLayout, 0);
  buildGroup(rightGroup, rightLayout, false);
}

// Builds the split button for id 1 (microphone) or 2 (camera). The first icon means on and the
// second off. The group is not entered in the buttons map, so loops over that map, such as
// allButtonsNormal, don't touch it.
void YBottombar::buildDeviceGroup(int id, QHBoxLayout* layout) {
  auto* group = new YButtonGroup(this);
  group->setIconSize(20, 20);
  group->setFirstIcon(normalIcons.value(id));
  group->setSecondIcon(activeIcons.value(id));
  const bool mic = id == 1;
  group->setSubButtonToolTip(mic ? 218 : 217);
  if (mic ? micOn() : cameraOn())
    group->showFirstIcon();
  else
    group->showSecondIcon();
  connect(group, &ClickableWidget::mouseHovered, this, &YBottombar::hideOtherPopups);
  connect(group, &ClickableWidget::mouseClicked, this, [this, mic, id] {
    // The two calls take opposite senses: OnUIMute gets the wanted muted state, which equals the
    // present on state, while OnUiOnOffCamera gets the wanted on state. With both devices on, the
    // clicks pass true and false.
    if (uiCallback && localParticipant) {
      if (mic)
        uiCallback->OnUIMute(micOn(), 6);
      else
        uiCallback->OnUiOnOffCamera(!cameraOn());
    }
    onButtonClicked(id);
  });
  connect(group, &YButtonGroup::clickSubButton, this, [this, mic] {
    if (mic)
      emit actionShowMenuMic();
    else
      emit actionShowMenuCamera();
    // Records which device menu was asked for, so hideOtherPopups spares an entry with this id and
    // hides the others.
    openPopupId = mic ? 1 : 2;
  });
  (mic ? micGroup : cameraGroup) = group;
  layout->addWidget(group, 0);
}

void YBottombar::buildGroup(const QList<int>& ids, QHBoxLayout* layout, bool large) {
  for (int id : ids) {
    if (id == 1 || id == 2) {
      buildDeviceGroup(id, layout);
      continue;
    }
    YSvgButton* button = nullptr;
    if (id == 11)
      button = services_.makeChatButton ? services_.makeChatButton(this) : new YSvgButton(this);
    else if (id == 10)
      button = new YRaiseHandButton(this);
    else
      button = new YSvgButton(this);
    // Raise hand (10) and chat (11) take the small style even in the middle group, as does every
    // button in the left and right groups.
    if (large && id != 10 && id != 11) {
      button->setButtonSize(largeButtonSize);
      button->setIconSize(largeButtonSize);
      button->setIcon(normalIcons.value(id));
      if (!hoverIcons.value(id).isEmpty()) button->setHoverIcon(hoverIcons.value(id));
      if (!selectedIcons.value(id).isEmpty()) button->setSelectedIcon(selectedIcons.value(id));
      // Of the ids that get here only 5 has an active icon. It is set for the hover and selected
      // states too, so the button keeps the same picture while it is active.
      if (!activeIcons.value(id).isEmpty()) {
        button->setActiveIcon(activeIcons.value(id));
        button->setActiveHoverIcon(activeIcons.value(id));
        button->setActiveSelectedIcon(activeIcons.value(id));
      }
      button->setToolTipId(83);
    } else {
      const QSize size = id == 8 ? QSize(45, 55) : QSize(55, 55);
      button->setButtonSize(size);
      button->setIconSize(size);
      button->setIcon(normalIcons.value(id));
      if (!activeIcons.value(id).isEmpty()) button->setActiveIcon(activeIcons.value(id));
      button->setHoverBackgroundColor(hoverBackground);
      button->setBackgroundColor(normalBackground);
      // An id missing from tooltipIds yields 0 here; the switch below then overrides the tooltip
      // for 4, 5, 6 and 8.
      button->setToolTipId(tooltipIds.value(id));
      switch (id) {
        case 5:
          button->setToolTipId(33);
          break;
        case 8:
          button->setToolTipId(60);
          break;
        case 4:
          button->setToolTipId(32);
          break;
        case 6:
          button->setToolTipId(35);
          break;
        default:
          break;
      }
    }
    buttons[id] = button;
    connect(button, &ClickableWidget::mouseClicked, this, [this, id] { onButtonClicked(id); });
    layout->addWidget(button, 0);
  }
}

// No participant or no user record yet counts as off, here and in cameraOn.
bool YBottombar::micOn() const { return localParticipant && localParticipant->user() && localParticipant->user()->audioOn; }

bool YBottombar::cameraOn() const {
  return localParticipant && localParticipant->user() && localParticipant->user()->videoOn;
}

void YBottombar::toast(int textId, int group) {
  (toasts_ ? toasts_ : YToastManager::instance())->showToast(LanguageManager::instance().getText(textId), group);
}

void YBottombar::allButtonsNormal() {
  for (QWidget* w : buttons)
    if (auto* b = qobject_cast<YButton*>(w)) b->setNormal();
}

YMoreSetting* YBottombar::moreMenu() const { return qobject_cast<YMoreSetting*>(popups.value(8).data()); }

void YBottombar::setLocalParticipant(ParticipantUI::Ptr participant) { localParticipant = std::move(participant); }

void YBottombar::setHost(bool host) {
  if (host == isHost) return;
  // The menu takes the role in its constructor, so it can't be switched over; it is dropped and
  // createMoreMenu builds another with the new isHost when next needed.
  if (QWidget* menu = popups.value(8)) {
    menu->close();
    menu->deleteLater();
    popups.remove(8);
  }
  isHost = host;
}

void YBottombar::setGridView(bool grid) {
  if (grid == gridView) return;
  if (YMoreSetting* menu = moreMenu()) menu->setGridView(grid);
  gridView = grid;
}

void YBottombar::setUserMode(int mode) {
  // Stored first, because applyUserMode may create the more menu, which reads userMode. A menu
  // that already exists is kept by createMoreMenu, hence the explicit updates below.
  userMode = mode;
  applyUserMode(mode != 0);
  createMoreMenu();
  if (YMoreSetting* menu = moreMenu()) {
    menu->setNoteAvailable(mode != 0);
    menu->setUserMode(mode);
  }
}

void YBottombar::setNotePanelOpen(bool open) {
  notePanelOpen = open;
  noteTooltip();
}

void YBottombar::noteTooltip() {
  auto* note = qobject_cast<ClickableWidget*>(buttons.value(6));
  if (!note) return;
  if (YConfigApp::instance().transcriptEnable == 1)
    note->setToolTipId(notePanelOpen ? 36 : 35);
  else
    note->setToolTipId(notePanelOpen ? 153 : 152);
}

void YBottombar::onActionChangeStateToggleNote(bool isToggle) {
  if (auto* note = qobject_cast<ClickableWidget*>(buttons.value(6))) note->setToolTipId(isToggle ? 153 : 152);
}

void YBottombar::onActionChangeStateToggleChatAndTrans(bool) {}

void YBottombar::resetState() {
  if (QWidget* menu = popups.value(8)) {
    menu->close();
    menu->deleteLater();
    popups.remove(8);
  }
  if (auto* share = qobject_cast<YSvgButton*>(buttons.value(5))) {
    share->setInactive();
    share->setToolTipId(33);
  }
  sharing = false;
  // Starts the count of microphone hints over, so updateMicState shows text 45 again for the next
  // three ordinary mutes.
  micHintCount = 0;
}

void YBottombar::resetButton(int id) {
  if (auto* b = qobject_cast<YButton*>(buttons.value(id))) b->setNormal();
}

// Changes only the button and sends no signal. raiseHandState may stay behind, since the first
// click of the next burst reloads it from MeetingUserCache.
void YBottombar::lowerHand() {
  if (auto* hand = qobject_cast<YRaiseHandButton*>(buttons.value(10))) hand->stopRaised();
}

void YBottombar::addChatUnread() {
  auto* chat = qobject_cast<YSvgButton*>(buttons.value(11));
  if (chat && services_.addChatUnread) services_.addChatUnread(chat);
}

void YBottombar::clearChatUnread() {
  auto* chat = qobject_cast<YSvgButton*>(buttons.value(11));
  if (chat && services_.clearChatUnread) services_.clearChatUnread(chat);
}

void YBottombar::resetMenuArrows() {
  if (micGroup) micGroup->resetSubButton();
  if (cameraGroup) cameraGroup->resetSubButton();
}

// A click on a button whose popup is not open opens it; a second click on the same button closes
// it. For example, the first click on 8 sets openPopupId to 8 and marks the button active, and the
// next one resets both.
void YBottombar::onButtonClicked(int id) {
  if (id != openPopupId) {
    openPopupFor(id);
    // These ids perform an action and leave no popup open, so no button is left marked active.
    if (id == 5 || id == 6 || id == 9 || id == 10 || id == 11) {
      allButtonsNormal();
    } else {
      for (auto it = buttons.cbegin(); it != buttons.cend(); ++it) {
        auto* b = qobject_cast<YButton*>(it.value());
        if (!b) continue;
        if (it.key() == id)
          b->setActive();
        else
          b->setNormal();
      }
    }
  } else if (id != 1 && id != 2) {
    closePopup(id);
    allButtonsNormal();
  }
  if (id == 6) {
    // Flipped before the tooltip is chosen, so that the text matches the state the click leads to.
    notePanelOpen = !notePanelOpen;
    noteTooltip();
    emit actionToggleNote();
  }
  hideOtherPopups();
}

void YBottombar::openPopupFor(int id) {
  switch (id) {
    case 4:
      emit OnShowParticipantSetting();
      return;
    case 5:
      onShareClicked();
      return;
    case 8: {
      createMoreMenu();
      YMoreSetting* menu = moreMenu();
      if (!menu) return;
      menu->setGridView(gridView);
      QWidget* more = buttons.value(8);
      // Puts the menu's right edge 55 pixels right of the button's left edge and its bottom edge
      // 55 pixels above the window's bottom. With the button at 700 and a menu 200 wide, x is 555.
      // The point is then mapped to the screen.
      const int x = (more ? more->x() : 0) - menu->width() + 55;
      const int y = (window ? window->height() : 0) - menu->height() - 55;
      menu->move(window ? window->mapToGlobal(QPoint(x, y)) : QPoint(x, y));
      // The menu outlives a single showing, so the state that may have changed since is passed in
      // at each opening.
      menu->setMuteAllDisabled(allMuted);
      menu->setInviteDisabled(restricted);
      menu->setMeetingLocked(locked);
      menu->setShareScreenLocked(YInfoCache::instance().shareScreenFlag());
      menu->showMenu();
      openPopupId = 8;
      return;
    }
    case 9:
      if (window) window->close();
      return;
    case 10:
      onRaiseHandClicked();
      return;
    case 11:
      emit actionToggleChat();
      clearChatUnread();
      return;
    default:
      break;
  }
  // An id without an entry in popups shows nothing and leaves openPopupId as it was.
  if (QWidget* popup = popups.value(id)) {
    QWidget* b = buttons.value(id);
    popup->move(b ? b->x() : 0, (window ? window->height() : 0) - popup->height() - 55);
    popup->show();
    openPopupId = id;
  }
}

void YBottombar::closePopup(int id) {
  if (QWidget* popup = popups.value(id)) popup->hide();
  resetButton(id);
  openPopupId = 0;
}

void YBottombar::hideOtherPopups() {
  for (auto it = popups.cbegin(); it != popups.cend(); ++it)
    if (it.key() != openPopupId && it.value()) it.value()->hide();
}

void YBottombar::createMoreMenu() {
  if (popups.value(8)) return;
  auto* menu = new YMoreSetting(isHost, userMode, window);
  menu->updateTranscriptOption(notePanelOpen);
  menu->updateNoteOption(noteShown);
  connect(menu, &YSettingWidget::closePopup, this, [this] { closePopup(8); });
  // Covers a menu that Qt closes by itself, for instance on Escape. Without it openPopupId would
  // stay 8 and the next click on the button would count as a close.
  connect(menu, &QMenu::aboutToHide, this, [this] { closePopup(8); });
  popups[8] = menu;
}

void YBottombar::applyUserMode(bool on) {
  if (QWidget* note = buttons.value(6)) note->setVisible(on);
  bool anyShown = false;
  // isHidden tells whether the button itself was hidden. isVisible would also be false while the
  // bar or window is not on screen yet, and the spacer would then appear beside usable buttons.
  for (int id : leftGroup)
    if (QWidget* b = buttons.value(id); b && !b->isHidden()) anyShown = true;
  leftSpacer->setVisible(!anyShown);
  createMoreMenu();
  if (YMoreSetting* menu = moreMenu()) menu->setTranscriptAvailable(on);
}

// Forgets a running temporary unmute once another mute has replaced it; the later stop then finds
// the flag clear and sends no second mute.
void YBottombar::discardTemporaryUnmute() {
  if (!tempUnmuteActive) return;
  KLOG(kLogMain, "host mute you, discard temporary unmute");
  tempUnmuteActive = false;
}

void YBottombar::updateMicState(bool muted, int reason) {
  if (micGroup) {
    if (muted)
      micGroup->showSecondIcon();
    else
      micGroup->showFirstIcon();
    micGroup->setToolTipId(muted ? 46 : 40);
  }
  if (muted) {
    switch (reason) {
      case 1:
        discardTemporaryUnmute();
        toast(14, 2);
        break;
      case 2:
        discardTemporaryUnmute();
        toast(15, 2);
        break;
      // Reason 5 changes the icon and tooltip but shows no toast, here, on unmute and in
      // updateCameraState.
      case 5:
        break;
      case 8:
        toast(123, 2);
        break;
      default:
        // The first three such mutes show text 45 and later ones text 44, until resetState clears
        // the count.
        if (micHintCount < 3) {
          ++micHintCount;
          toast(45, 2);
        } else {
          toast(44, 2);
        }
        break;
    }
    return;
  }
  if (reason == 5) return;
  toast(reason == 7 ? 16 : 43, 2);
}

void YBottombar::updateCameraState(bool on, int reason) {
  if (cameraGroup) {
    if (on)
      cameraGroup->showFirstIcon();
    else
      cameraGroup->showSecondIcon();
    cameraGroup->setToolTipId(on ? 42 : 41);
  }
  if (reason == 5) return;
  if (on) {
    toast(reason == 8 ? 122 : 47, 1);
    return;
  }
  toast(reason == 1 ? 18 : reason == 2 ? 17 : 48, 1);
}

void YBottombar::temporaryUnmute(bool start) {
  if (!uiCallback || !localParticipant) return;
  if (start) {
    // With the microphone already on the flag stays clear, so the matching stop does nothing and
    // the microphone is left on.
    if (micOn()) return;
    tempUnmuteActive = true;
    uiCallback->OnUIMute(false, 7);
    return;
  }
  if (!tempUnmuteActive) {
    KLOG(kLogMain, "Call stop but not start tempunmute yet!!");
    return;
  }
  // Cleared before the microphone is checked, so a repeated stop ends at the test above.
  tempUnmuteActive = false;
  if (micOn()) {
    KLOG(kLogMain, "temporaryUnmute stop");
    uiCallback->OnUIMute(true, 7);
  } else {
    KLOG(kLogMain, "stop temporaryUnmute but audio is already off");
  }
}

void YBottombar::onRaiseHandClicked() {
  // The cache is read only at the first click of a burst. Later clicks toggle the local state, as
  // nothing has been sent yet that could have changed the cached one.
  if (raiseHandClicks == 0) raiseHandState = MeetingUserCache::instance().isMyHandRaised();
  const bool wasRaised = raiseHandState;
  raiseHandState = !raiseHandState;
  if (auto* hand = qobject_cast<YRaiseHandButton*>(buttons.value(10))) {
    if (wasRaised)
      hand->stopRaised();
    else
      hand->startRaised();
  }
  ++raiseHandClicks;
  // Each click makes the earlier waits stale, so one signal goes out 500 ms after the last click.
  // Three quick clicks give generations 1, 2 and 3; only the third callback passes the test, and
  // it sends true because 3 is odd. Two quick clicks cancel out and send false.
  const unsigned generation = ++raiseHandGeneration;
  (timer_ ? timer_ : KitTimer::system())->callAfter(500, this, [this, generation] {
    if (generation != raiseHandGeneration) return;  // a later click restarted the wait
    emit SignalSender::instance()->actionRaiseHand(raiseHandClicks % 2 == 1);
    // Ends the burst, so the next click reads the cache again.
    raiseHandClicks = 0;
  });
}

void YBottombar::onActionEndMeeting() {
  hideOtherPopups();
  allButtonsNormal();
  othersSharing = false;
  openPopupId = 0;
}

}  // namespace kestro_native
