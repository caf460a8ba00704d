// The meeting manager's view of the process's screen-share state (YSharedWindowsManager): what it
// reads of the picker's choice and granted share, the engine's source lists it hands on, and the
// callbacks it registers there.
#pragma once

#include <string>

#include "kestro_process/source/kestro_common/share/ysharedwindowsmanager.h"
#include "kestro_process/source/kestro_meeting/ymeetingmanager.h"

namespace kestro_native {

class SharedWindowsState : public ScreenShareState {
 public:
  // The process's one state unless another is given.
  explicit SharedWindowsState(YSharedWindowsManager* state = nullptr)
      : state_(state ? state : YSharedWindowsManager::instance()) {}

  int shareStreamId() override { return state_->shareStreamId(); }
  bool isSharing() override { return state_->isSharing(); }
  // The share answer's configuration: its "session" and "roraConfig".
  std::string session() override { return state_->shareConfig(); }
  void stopCurrentShare() override { state_->stopCurrentShare(); }
  void updateWindowList(rora::DesktopFrameNSP::WindowListMapPtr windows) override;
  void updateScreenList(rora::DesktopFrameNSP::WindowListMapPtr screens) override;
  std::string sourceTitle(int sourceId) override;
  int windowIdOf(const std::string& title) override;
  void registerCallbacks(ShareCallbacks callbacks) override;

 private:
  YSharedWindowsManager* const state_;
};

}  // namespace kestro_native
