/*
 * Passes the meeting manager's calls on to state_, dropping null source lists, giving an empty
 * title for an unlisted source and resolving a window title to an id. registerCallbacks moves the
 * manager's callbacks into the same object.
 */
#include "kestro_process/source/kestro_meeting/sharedwindowsstate.h"

namespace kestro_native {

void SharedWindowsState::updateWindowList(rora::DesktopFrameNSP::WindowListMapPtr windows) {
  if (windows) state_->updateWindowList(std::move(windows));
}

void SharedWindowsState::updateScreenList(rora::DesktopFrameNSP::WindowListMapPtr screens) {
  if (screens) state_->updateScreenList(std::move(screens));
}

std::string SharedWindowsState::sourceTitle(int sourceId) {
  const auto info = state_->windowInfo(sourceId);
  return info ? info->title : std::string();
}

int SharedWindowsState::windowIdOf(const std::string& title) {
  // Titles need not be unique: with windows 5 and 9 both named "Notes" and 9 selected, 9 is
  // returned; without such a selection the first listed match wins.
  const auto selected = state_->windowInfo(state_->currentSourceId());
  if (selected && !selected->isScreen && selected->title == title) return selected->id;
  for (const auto& info : state_->windowList())
    if (info && !info->isScreen && info->title == title) return info->id;
  return -1;
}

void SharedWindowsState::registerCallbacks(ShareCallbacks c) {
  state_->setCallback(std::move(c.refresh), 0, YSharedWindowsManager::kPickerOpened);
  state_->setCallback(std::move(c.clear), 0, YSharedWindowsManager::kPickerClosed);
  state_->setIdCallback(std::move(c.sound), 0, YSharedWindowsManager::kSystemSoundSlot);
  state_->setShareScreenCallback(std::move(c.screen));
  auto window = std::move(c.window);
  state_->setShareWindowCallback([window](bool start, std::string title, int stream) {
    if (window) window(start, title, stream);
  });
  // The wrapper type tells the two addListCallback calls apart; an empty callback is not added.
  if (c.token) state_->addListCallback(YSharedWindowsManager::ShareRequestFn(std::move(c.token)));
  if (c.userShare) state_->addListCallback(YSharedWindowsManager::ShareStatusFn(std::move(c.userShare)));
}

}  // namespace kestro_native
