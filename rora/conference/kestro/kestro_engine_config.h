// Engine configuration of a meeting: the "roraConfig" object of the meeting's server
// configuration, with the camera ("groupcall") and screen-share ("gcShrScreen") layering records.
// The group call engine reads the same keys; the meeting keeps its own defaults and repairs.
#pragma once

#include "rora/conference/groupcall/group_rora_config.h"

namespace rora {

class KestroEngineConfig : public GroupRoraConfig {
 public:
  KestroEngineConfig() : GroupRoraConfig(MeetingDefaults{}) {}
  // `value` is the parsed "roraConfig" member; false (defaults kept) when it is not an object.
  bool parse(const Json::Value& value) { return parseJson(value); }
  bool parse(const std::string& text) { return GroupRoraConfig::parse(text); }
};

}  // namespace rora
