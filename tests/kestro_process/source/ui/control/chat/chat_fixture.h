// The meeting state the chat widgets read: this user, the room with its owner, other users.
#pragma once

#include <memory>
#include <string>

#include "kestro_process/source/kestro_common/cache_manager/meetingusercache.h"
#include "kestro_process/source/kestro_common/cache_manager/yinfocache.h"
#include "kestro_process/source/kestro_common/data/clientmsginfo.h"
#include "kestro_process/source/kestro_process/languagemanager.h"

namespace chat_test {

using namespace kestro_native;

inline std::shared_ptr<KestroUserInfo> user(const std::string& id, const std::string& name) {
  auto u = std::make_shared<KestroUserInfo>();
  u->id = id;
  u->name = name;
  return u;
}

// This user is `me`; the room's owner is `owner`; "u-bob" and "u-cy" are in the meeting too.
inline void setMeeting(const std::string& me, const std::string& owner, const std::string& roomId = "room-1") {
  MeetingUserCache& users = MeetingUserCache::instance();
  users.clear();
  users.setMyInfo(user(me, "Me " + me));
  for (const char* id : {"u-host", "u-bob", "u-cy"}) users.addUser(user(id, std::string("Name of ") + id));
  auto room = std::make_shared<YRoomInfo>();
  room->id = roomId;
  room->name = "Room";
  room->startTime = 1234;
  room->owner = user(owner, "Owner");
  YInfoCache::instance().setRoom(room);
  LanguageManager::instance().setLanguage(1);
}

}  // namespace chat_test
