// Driving the meeting window through the UI manager as the meeting logic does: from a thread of
// its own, with a room, this user (peer 11, "me") and its partners.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kestro_process/source/kestro_common/data/clientmsginfo.h"
#include "kestro_process/source/kestro_common/data/ycommondata.h"
#include "kestro_process/source/ui/kestrouimanager.h"

namespace meeting_road {

using kestro_native::KestroUiManager;
using kestro_native::KestroUserInfo;
using kestro_native::YRoomInfo;

inline std::shared_ptr<KestroUserInfo> user(uint32_t peerId, const std::string& id, const std::string& name,
                                            int type = 1) {
  auto u = std::make_shared<KestroUserInfo>();
  u->peerId = peerId;
  u->id = id;
  u->name = name;
  u->userType = type;
  return u;
}

inline void fromWorker(const std::function<void()>& work) {
  std::thread worker(work);
  worker.join();
}

// Room "room-1" owned by this user when `host`, else by peer 5 ("five"); the partners join after.
inline void join(KestroUiManager& manager, bool host, const std::vector<std::shared_ptr<KestroUserInfo>>& partners,
                 const std::shared_ptr<KestroUserInfo>& me) {
  auto room = std::make_shared<YRoomInfo>();
  room->id = "room-1";
  room->name = "Room";
  room->owner = user(host ? 11 : 5, host ? "me" : "five", host ? "Me" : "Five");
  fromWorker([&] {
    manager.showWindow();
    manager.updateLocalUser(me);
    manager.setRoomUsersToStore(11);
    manager.setJoinRoomInfo(room);
    for (const auto& p : partners) manager.addPartner(p, true);
    manager.updateUserRole(host);
  });
}

}  // namespace meeting_road
