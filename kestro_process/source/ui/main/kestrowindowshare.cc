// The window's share clones and raised hands.
#include <set>

#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/ui/kit/toastcorner.h"
#include "kestro_process/source/ui/control/participant/yparticipantsetting.h"
#include "kestro_process/source/ui/main/kestrowindow.h"

namespace kestro_native {

// A share stream is a record in video state 2, or one whose tile already shows a share (its
// record may be older than the share state).
bool KestroWindow::isShareStream(const std::shared_ptr<KestroUserInfo>& record) {
  if (!record) return false;
  if (record->videoState == 2) return true;
  auto tile = participant(static_cast<int>(record->peerId));
  return tile && tile->isSharing();
}

// The clone's peer id is kept in the window (shareStreamId_), not in the share state, whose share
// stream id stays this user's own: this user's raw capture frames go to the tile found by user id
// (updateOwnShareTile), never to another participant's clone. A remembered share counts only for
// a record of the same user.
std::shared_ptr<KestroUserInfo> KestroWindow::findShareClone() {
  if (userRecords_.empty()) {
    shareStreamId_ = -1;
    return nullptr;
  }
  const auto records = userRecords_;
  std::set<std::string> seen;
  std::shared_ptr<KestroUserInfo> lastShare;
  for (const auto& [id, record] : records) {
    if (!record) continue;
    if (seen.count(record->id)) {
      std::shared_ptr<KestroUserInfo> clone;
      if (isShareStream(record))
        clone = record;
      else if (lastShare && lastShare->id == record->id)
        clone = lastShare;
      if (clone) {
        shareStreamId_ = static_cast<int>(clone->peerId);
        return clone;
      }
      continue;
    }
    seen.insert(record->id);
    if (isShareStream(record)) lastShare = record;
  }
  return nullptr;
}

std::shared_ptr<KestroUserInfo> KestroWindow::findShareCloneOf(const std::string& userId) {
  if (userId.empty()) return nullptr;
  for (const auto& [id, record] : userRecords_) {
    if (record && id != 2 && record->id == userId && isShareStream(record)) return record;
  }
  return nullptr;
}

int KestroWindow::noticeMainId() {
  auto clone = findShareClone();
  return clone ? static_cast<int>(clone->peerId) : shareStreamId_;
}

QPixmap KestroWindow::tilePicture(const ParticipantUI::Ptr& tile) {
  // The picture the tile shows: its downloaded avatar, null while it has none (the notice draws initials).
  return tile && tile->avatar() ? *tile->avatar() : QPixmap();
}

void KestroWindow::noticeJoin(int id, const std::shared_ptr<KestroUserInfo>& user) {
  // A share stream joins silently.
  if (id == 2 || id == noticeMainId()) return;
  ParticipantUI::Ptr tile = participant(id);
  ToastCornerManager::instance()->addToast(id, QString::fromStdString(user->name),
                                           LanguageManager::instance().getText(25), tilePicture(tile), tile.get(), -1);
}

void KestroWindow::updateRaiseHand(int id, bool raised, bool notify) {
  ParticipantUI::Ptr tile = participant(id);
  if (!tile) return;
  tile->setRaiseHand(raised);
  if (notify && isHost_ && raised && id != hostPeerId()) {
    ToastCornerManager::instance()->addToast(id, QString::fromStdString(MeetingUserCache::instance().displayNameOf(id)),
                                             LanguageManager::instance().getText(76), tilePicture(tile), tile.get(),
                                             1);
  }
  if (participantPanel_ && !participantPanel_->isHidden()) participantPanel_->setRaiseHand(id, raised);
}

}  // namespace kestro_native
