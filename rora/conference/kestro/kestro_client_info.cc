#include "rora/conference/kestro/kestro_client_info.h"

#include <json/json.h>

#include <cstdint>

#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"

namespace rora {
namespace kestro {
namespace {

bool parseInfoObject(const std::string& text, Json::Value& out) { return parseJson(text, out) && out.isObject(); }

int32_t intOr(const Json::Value& object, const char* key, int32_t fallback) {
  int value = 0;
  return getJsonInt(key, object, value) ? value : fallback;
}

}  // namespace

bool readInitInfo(const std::string& clientInfo, MeetingInitInfo& out) {
  Json::Value v;
  if (!parseInfoObject(clientInfo, v)) return false;
  MeetingInitInfo info;
  info.maxWidth = intOr(v, "maxWidth", 0);
  info.maxHeight = intOr(v, "maxHeight", 0);
  info.startAudio = intOr(v, "startAudio", 1) == 1;
  info.startCamera = intOr(v, "startCamera", 0) == 1;
  out = info;
  return true;
}

}  // namespace kestro
}  // namespace rora
