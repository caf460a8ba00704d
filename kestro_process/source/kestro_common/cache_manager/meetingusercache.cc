/*
 * Keeps the meeting's users in two maps under the same user id, one for the shared records and one
 * for peer ids, plus a list of the ids that share their screen. Calls that start from a peer id
 * first turn it into a user id with findIdOf and then use the id-based method. An empty string
 * means "not found", which works because addUser refuses empty ids.
 */
#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"

#include <algorithm>

namespace kestro_native {

MeetingUserCache& MeetingUserCache::instance() {
  static MeetingUserCache cache;
  return cache;
}

void MeetingUserCache::store(const std::shared_ptr<KestroUserInfo>& user) {
  users_[user->id] = user;
  // The number is copied, so a later change to the record's peerId does not reach peerIdOf or
  // findIdOf.
  peerIds_[user->id] = static_cast<int>(user->peerId);
}

void MeetingUserCache::setMyInfo(const std::shared_ptr<KestroUserInfo>& user) {
  if (!user || user->id.empty()) return;
  myUserId_ = user->id;
  // The peer id is set before addUser, because store copies it into the map at that moment.
  user->peerId = kMyPeerId;
  addUser(user);
}

void MeetingUserCache::addUser(const std::shared_ptr<KestroUserInfo>& user) {
  // The first record for an id stays; a second one under the same id is ignored.
  if (!user || user->id.empty() || users_.count(user->id)) return;
  store(user);
}

std::shared_ptr<KestroUserInfo> MeetingUserCache::getUser(const std::string& id) const {
  auto found = users_.find(id);
  return found == users_.end() ? nullptr : found->second;
}

void MeetingUserCache::removeUserByPeerId(int peerId) {
  // The id is a copy, so it stays valid while removeUser erases the map entry it came from.
  std::string id = findIdOf(peerId);
  if (!id.empty()) removeUser(id);
}

void MeetingUserCache::removeUser(const std::string& id) {
  if (!users_.count(id)) return;
  users_.erase(id);
  peerIds_.erase(id);
  auto it = std::find(sharingIds_.begin(), sharingIds_.end(), id);
  if (it != sharingIds_.end()) sharingIds_.erase(it);
}

bool MeetingUserCache::isMe(const std::string& id) const {
  // Before setMyInfo the own id is empty, and the tests keep an empty id from matching it.
  return !id.empty() && !myUserId_.empty() && id == myUserId_;
}

bool MeetingUserCache::setUserFlag(const std::string& id, bool raised) {
  auto user = getUser(id);
  if (!user) return false;
  user->handRaised = raised;
  return true;
}

bool MeetingUserCache::isHandRaised(const std::string& id) const {
  auto user = getUser(id);
  return user && user->handRaised;
}

bool MeetingUserCache::isHandRaisedByPeer(int peerId) const {
  std::string id = findIdOf(peerId);
  return !id.empty() && isHandRaised(id);
}

int MeetingUserCache::peerIdOf(const std::string& id) const {
  auto found = peerIds_.find(id);
  return found == peerIds_.end() ? 0 : found->second;
}

std::string MeetingUserCache::findIdOf(int peerId) const {
  // This walks the map in id order, so if "a" and "b" both had peer id 5, the result would be "a".
  for (const auto& [id, peer] : peerIds_)
    if (peer == peerId) return id;
  return std::string();
}

std::string MeetingUserCache::displayNameOf(int peerId) const {
  std::string id = findIdOf(peerId);
  return id.empty() ? std::string() : nameOf(id);
}

std::string MeetingUserCache::nameOf(const std::string& id) const {
  if (id.empty()) return std::string();
  auto user = getUser(id);
  return user ? user->name : std::string();
}

void MeetingUserCache::setSharing(const std::string& id, bool on) {
  auto it = std::find(sharingIds_.begin(), sharingIds_.end(), id);
  if (on && it == sharingIds_.end()) sharingIds_.push_back(id);
  if (!on && it != sharingIds_.end()) sharingIds_.erase(it);
}

void MeetingUserCache::setSharingByPeer(int peerId, bool on) {
  std::string id = findIdOf(peerId);
  if (!id.empty()) setSharing(id, on);
}

bool MeetingUserCache::isSharing(const std::string& id) const {
  return std::find(sharingIds_.begin(), sharingIds_.end(), id) != sharingIds_.end();
}

std::vector<std::string> MeetingUserCache::allUserIds() const {
  std::vector<std::string> ids;
  for (const auto& entry : users_) ids.push_back(entry.first);
  return ids;
}

}  // namespace kestro_native
