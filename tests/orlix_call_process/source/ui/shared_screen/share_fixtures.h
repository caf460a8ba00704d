// Shared pieces of the screen-share tests: a synthetic source list from the capture layer, a reset of the
// process-wide manager, and a recording stand-in for the group session's callbacks.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "orlix_call_process/source/ui/shared_screen/ysharedwindowsmanager.h"
#include "platform/capture/synthetic_display.h"

namespace share_test {

using rora_call::YSharedWindowsManager;

// Shared helpers that feed the one process-wide share manager and record what it sends back. Lists
// flow from a synthetic display through deliverLists into the manager, an answer stands for the
// server's reply, and RecordingSession turns each callback into one line of text that tests
// compare in order. The manager outlives every test, so resetManager has to run before a test uses
// it and again before the objects captured by its callbacks are gone.
inline YSharedWindowsManager::WindowMapPtr emptyMap() {
  return std::make_shared<std::map<int, YSharedWindowsManager::WindowInfoPtr>>();
}

// The display's screens and windows as the engine lists them: records with thumbnails and icons.
inline void deliverLists(capture::SyntheticDisplay& display) {
  auto screens = emptyMap();
  for (const auto& listing : capture::listScreens(display, webrtc::DesktopSize(160, 90))) {
    auto info = std::make_shared<rora::DesktopFrameNSP::WindowInfo>();
    info->id = listing.screen.id;
    info->isScreen = 1;
    info->title = listing.screen.name;
    info->setThumbnail(listing.thumbnail);
    (*screens)[info->id] = info;
  }
  auto windows = emptyMap();
  for (const auto& listing : capture::listWindows(display, webrtc::DesktopSize(160, 90))) {
    auto info = std::make_shared<rora::DesktopFrameNSP::WindowInfo>();
    info->id = listing.window.id;
    info->title = listing.window.title;
    if (!listing.icon.empty()) info->icon = std::make_shared<capture::Image>(listing.icon);
    info->setThumbnail(listing.thumbnail);
    (*windows)[info->id] = info;
  }
  // Screens go in first because only the window list update notifies the picker. When that
  // notification arrives, both lists are already current.
  YSharedWindowsManager::instance()->updateScreenList(screens);
  YSharedWindowsManager::instance()->updateWindowList(windows);
}

inline capture::SyntheticDisplay::Window window(int id, const std::string& title, int x, int y, int w, int h) {
  capture::SyntheticDisplay::Window win;
  win.entry.id = id;
  win.entry.title = title;
  win.entry.rect = webrtc::DesktopRect::MakeXYWH(x, y, w, h);
  win.color = 0xff3366cc;
  // Sixteen pixels fill the 4 by 4 icon. deliverLists sets a record's icon only when the listing
  // has one.
  win.icon.width = 4;
  win.icon.height = 4;
  win.icon.pixels.assign(16, 0xffff0000);
  return win;
}

// What the group session's callbacks received, in order.
struct RecordingSession {
  std::vector<std::string> calls;

  // The callbacks hold this pointer, so the recorder must stay alive until resetManager has
  // cleared them. Flags are written as 1 or 0, for example "window 1 42 4711" for a started share
  // of window 42 with peer 4711.
  void install() {
    YSharedWindowsManager* m = YSharedWindowsManager::instance();
    m->setRefreshWindowsCallback([this](bool on) { calls.push_back(std::string("refresh ") + (on ? "1" : "0")); });
    m->setShareSoundCallback([this](bool on) { calls.push_back(std::string("sound ") + (on ? "1" : "0")); });
    m->setShareWindowCallback([this](bool on, int id, int peer) {
      calls.push_back("window " + std::to_string(on) + " " + std::to_string(id) + " " + std::to_string(peer));
    });
    m->setShareScreenCallback([this](bool on, std::string name, int peer) {
      calls.push_back("screen " + std::to_string(on) + " " + name + " " + std::to_string(peer));
    });
    m->setShareStateCallback([this](bool on) { calls.push_back(std::string("state ") + (on ? "1" : "0")); });
  }
};

// Back to a fresh manager: idle, no lists, no callbacks, sound off.
inline void resetManager() {
  YSharedWindowsManager* m = YSharedWindowsManager::instance();
  // The share reset leaves the sound choice alone, so the sound is switched off separately. The
  // lists are emptied only after the list callback is cleared, which keeps a picker from being
  // told about the cleanup.
  m->resetShareState();
  m->setShareSound(false);
  m->setRefreshWindowsCallback(nullptr);
  m->setShareSoundCallback(nullptr);
  m->setShareWindowCallback(nullptr);
  m->setShareScreenCallback(nullptr);
  m->setShareStateCallback(nullptr);
  m->setShareScreenStateCallback(nullptr);
  m->setListUpdatedCallback(nullptr);
  m->updateScreenList(emptyMap());
  m->updateWindowList(emptyMap());
  m->setSavedWindowGeometry(QRect());
}

// Status 0 is a grant and other values are refusals. On a grant the manager takes shareScreenId as
// its peer id.
inline std::shared_ptr<rora_call::YGroupResponseShareScreen> answer(int status, int shareScreenId) {
  auto response = std::make_shared<rora_call::YGroupResponseShareScreen>();
  response->status = status;
  response->shareScreenId = shareScreenId;
  return response;
}

}  // namespace share_test
