// What the meeting peer reads from initMeeting's client information (the join's texts are read by
// the group peer, groupcall::readJoinTexts).
#pragma once

#include <cstdint>
#include <string>


namespace rora {
namespace kestro {

// initMeeting's client information.
struct MeetingInitInfo {
  int32_t maxWidth = 0;
  int32_t maxHeight = 0;
  bool startAudio = true;  // "startAudio" 1; another integer turns it off; absent keeps it on
  bool startCamera = false;  // "startCamera" 1
};

// False (nothing read) when the text is not a JSON object.
bool readInitInfo(const std::string& clientInfo, MeetingInitInfo& out);

}  // namespace kestro
}  // namespace rora
