// The window's call statistics and the device and friend-list records it keeps for its popups.
#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/share/ysharedwindowsmanager.h"
#include "kestro_process/source/ui/control/participant/yinvitemeetingpopup.h"
#include "kestro_process/source/ui/main/kestrowindow.h"

namespace kestro_native {

void KestroWindow::updateCallStats(std::shared_ptr<KestroStatInfo> stats) {
  if (!stats) return;
  auto clone = findShareClone();
  const int cloneId = clone ? static_cast<int>(clone->peerId) : -1;
  // This user presenting: the share stream tile is this user's own and shows this user's quality.
  const bool localSharing = YSharedWindowsManager::instance()->isSharing();
  int ownerQuality = 5;
  ParticipantUI::Ptr cloneTile;
  for (auto& [id, tile] : participants()) {
    if (id == 2) {
      localCallQuality_ = stats->callQuality;
      tile->setNetworkQuality(stats->callQuality);
    } else if (id == cloneId) {
      if (localSharing)
        tile->setNetworkQuality(localCallQuality_);
      else
        cloneTile = tile;
    } else {
      int quality = 1;
      auto it = stats->partners.find(id);
      if (it != stats->partners.end() && it->second) {
        quality = it->second->callQuality;
        tile->setStatsText(QString::fromStdString(it->second->format()));
      }
      tile->setNetworkQuality(quality);
      if (clone && tile->user() && tile->user()->id == clone->id) ownerQuality = quality;
    }
  }
  if (cloneTile) cloneTile->setNetworkQuality(ownerQuality);
}

void KestroWindow::updateFriendList(std::shared_ptr<YFriendListInfo> friends) {
  friendList_ = std::move(friends);
  if (invitePopup_) invitePopup_->setFriendList(friendList_);
}

}  // namespace kestro_native
