// The window's views: the grid, or the speaker view's main picture beside the thumbnail strip.
#include "kestro_process/source/kestro_common/klog.h"
#include "kestro_process/source/ui/kit/uiwidgetregistry.h"
#include "kestro_process/source/ui/kit/ytopbar.h"
#include "kestro_process/source/ui/main/kestrowindow.h"
#include "kestro_process/source/ui/main/ybottombar.h"

namespace kestro_native {

// The views are put below the top bar here, and relayout() later reads their y back and changes
// only x, so this is the one place that sets their vertical position.
void KestroWindow::createViews() {
  mainView_ = new MainParticipantsView(events_, this);
  grid_ = new GridParticipantsView(events_, this);
  speakerStrip_ = new ParticipantsBar(this);
  speakerStrip_->hide();
  grid_->hide();
  mainView_->move(0, kBarHeight);
  grid_->move(0, kBarHeight);
  if (!topBar_) {
    topBar_ = new YTopbar(this);
    topBar_->setFixedSize(width(), kBarHeight);
    topBar_->move(0, 0);
  }
  topBar_->setGridView(viewMode_ == 1);
  // The registry gets the address of participants_, not a copy, so releaseViews() has to take it
  // back before the map goes away.
  UiWidgetRegistry::instance()->setParticipantMap(&participants_);
}

void KestroWindow::releaseViews() {
  UiWidgetRegistry::instance()->setParticipantMap(nullptr);
  speakerStrip_->reset();
}

void KestroWindow::resetViews() {
  speakerStrip_->resetLocalView();
  speakerStrip_->reset();
}

// Works on copies of the map and the tile order taken together under frameLock_, so both describe
// the same moment and no widget work runs while the lock is held.
void KestroWindow::relayout(bool forceUpdate, bool updateMain) {
  ++relayoutCount_;
  placeBottomBar();
  ParticipantMap map;
  ParticipantOrder order;
  {
    std::lock_guard<std::mutex> lock(frameLock_);
    map = participants_;
    order = tileOrder_;
  }
  const bool multiParticipant = map.size() != 1;
  const int panelWidth = sidePanelWidth();
  if (topBar_) {
    topBar_->move(panelWidth, 0);
    topBar_->setFixedWidth(std::max(0, width() - panelWidth));
    topBar_->setViewSwitchVisible(multiParticipant);
  }
  // One bar height goes to the top bar and one to the bottom bar; max() keeps a very low window
  // from giving a negative size.
  const int viewHeight = std::max(0, height() - 2 * kBarHeight);
  if (viewMode_ == 1) {
    speakerStrip_->hide();
    mainView_->hide();
    grid_->show();
    grid_->move(panelWidth, grid_->y());
    grid_->setFixedSize(std::max(0, width() - panelWidth), viewHeight);
    // A grid of one tile is not shown: the lone participant gets the main picture instead, while
    // viewMode_ stays 1.
    if (map.size() <= 1) {
      grid_->hide();
      layoutSingleView(map, panelWidth, forceUpdate, updateMain);
      return;
    }
    grid_->updateGridView(map, order, currentSpeakerId_, sharerId_, forceUpdate, -1);
    return;
  }
  if (multiParticipant) {
    speakerStrip_->show();
    speakerStrip_->move(width() - stripWidth_, kBarHeight);
    speakerStrip_->setFixedWidth(stripWidth_);
    speakerStrip_->setFixedHeight(viewHeight);
    mainView_->move(panelWidth, mainView_->y());
    // The main picture gets what the side panel and strip leave: a 1280 wide window with no panel
    // and a 222 strip gives 1058.
    mainView_->setFixedWidth(std::max(0, width() - panelWidth - stripWidth_));
    mainView_->show();
    mainView_->setFixedHeight(viewHeight);
    auto clone = findShareClone();
    const auto host = roomInfo_ ? roomInfo_->host() : nullptr;
    const int hostId = host ? static_cast<int>(host->peerId) : -1;
    speakerStrip_->updateBarUi(map, currentSpeakerId_, -1, forceUpdate, hostId);
    // A shared screen takes the main picture ahead of the current speaker for as long as
    // findShareClone() finds one.
    mainView_->setMainUser(map, clone ? static_cast<int>(clone->peerId) : currentSpeakerId_, forceUpdate, updateMain);
  } else {
    layoutSingleView(map, panelWidth, forceUpdate, updateMain);
  }
  grid_->hide();
}

void KestroWindow::layoutSingleView(const ParticipantMap& map, int panelWidth, bool forceUpdate, bool updateMain) {
  const auto host = roomInfo_ ? roomInfo_->host() : nullptr;
  const int hostId = host ? static_cast<int>(host->peerId) : -1;
  // The strip is updated although it is hidden next, so its count and rows are already right when
  // a second participant arrives.
  speakerStrip_->updateBarUi(map, currentSpeakerId_, forceUpdate, hostId);
  speakerStrip_->hide();
  mainView_->show();
  mainView_->setFixedSize(std::max(0, width() - panelWidth), std::max(0, height() - 2 * kBarHeight));
  mainView_->move(panelWidth, mainView_->y());
  mainView_->setMainUser(map, currentSpeakerId_, forceUpdate, updateMain);
}

void KestroWindow::changeToGridView() {
  stripWidth_ = 222;
  grid_->updateMinTileWidth();
  viewMode_ = 1;
  if (bottomBar_) bottomBar_->setGridView(true);
  if (topBar_) topBar_->setGridView(true);
  relayout(true, true);
}

// viewMode_ has to change before relayout(), which picks its branch by it. resetLocalView() makes
// that relayout put this user's thumbnail back into the strip's slot.
void KestroWindow::changeToSpeakerView() {
  stripWidth_ = 222;
  grid_->updateMinTileWidth();
  viewMode_ = 0;
  if (bottomBar_) bottomBar_->setGridView(false);
  if (topBar_) topBar_->setGridView(false);
  speakerStrip_->resetScroll();
  speakerStrip_->resetLocalView();
  relayout(true, true);
}

void KestroWindow::startMeetingTimer(int64_t seconds) {
  if (topBar_) topBar_->startTimer(static_cast<int>(seconds));
}

// Refreshes the grid alone, from the given begin index; relayout() passes -1 there instead.
// Outside grid mode it does nothing.
void KestroWindow::updateGridView(int beginIndex) {
  if (viewMode_ != 1) return;
  ParticipantMap map;
  ParticipantOrder order;
  {
    std::lock_guard<std::mutex> lock(frameLock_);
    map = participants_;
    order = tileOrder_;
  }
  grid_->updateGridView(map, order, currentSpeakerId_, sharerId_, true, beginIndex);
}

// Slot that ParticipantsBar connects to by name, run when its list stops scrolling.
void KestroWindow::updateSpeakerList() {
  KLOG(kLogFlow, "On list speackers stop scroll => request validate video quality");
  mainView_->requestVideoQuality(participants());
}

}  // namespace kestro_native
