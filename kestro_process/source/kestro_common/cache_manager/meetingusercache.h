// The users of the current meeting by id, their peer ids, who shares the screen, and this
// user's own ids. GUI thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kestro_process/source/kestro_common/data/ycommondata.h"

namespace kestro_native {

class MeetingUserCache {
 public:
  static constexpr uint32_t kMyPeerId = 2;  // the windows' id of this user

  static MeetingUserCache& instance();

  void setMyInfo(const std::shared_ptr<KestroUserInfo>& user);
  void addUser(const std::shared_ptr<KestroUserInfo>& user);
  std::shared_ptr<KestroUserInfo> getUser(const std::string& id) const;
  // Meeting end: its users, their peer ids and its shares go (a peer id may recur in the next
  // meeting for another user); this user's own ids stay until the next join sets them.
  void clear() {
    users_.clear();
    peerIds_.clear();
    sharingIds_.clear();
  }
  void removeUserByPeerId(int peerId);
  void removeUser(const std::string& id);
  void setMyPeerId(int peerId) { myPeerId_ = peerId; }
  int myPeerId() const { return myPeerId_; }
  std::string myUserId() const { return myUserId_; }
  bool isMe(const std::string& id) const;
  bool setUserFlag(const std::string& id, bool raised);
  bool isHandRaised(const std::string& id) const;
  bool isHandRaisedByPeer(int peerId) const;
  bool isMyHandRaised() const { return isHandRaised(myUserId_); }
  int peerIdOf(const std::string& id) const;
  std::string findIdOf(int peerId) const;
  std::string displayNameOf(int peerId) const;
  std::string nameOf(const std::string& id) const;
  void setSharing(const std::string& id, bool on);
  void setSharingByPeer(int peerId, bool on);
  bool isSharing(const std::string& id) const;
  std::vector<std::string> allUserIds() const;

 private:
  void store(const std::shared_ptr<KestroUserInfo>& user);

  std::map<std::string, std::shared_ptr<KestroUserInfo>> users_;
  std::map<std::string, int> peerIds_;
  std::vector<std::string> sharingIds_;
  std::string myUserId_;
  int myPeerId_ = 0;
};

}  // namespace kestro_native
