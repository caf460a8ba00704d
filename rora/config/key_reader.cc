/*
 * Fetches single keys from a JSON object through the getJson helpers and passes each result
 * through complain, which logs a refusal and hands the result back, so callers can chain their own
 * range test onto it. The object is held by reference and must outlive the reader.
 */
#include "rora/config/key_reader.h"

#include <json/json.h>

#include <cstring>

#include "rora/common/redact.h"
#include "rora/common/rtc_log.h"
#include "rora/common/utils.h"

namespace rora {
namespace config {

// A missing key and one of the wrong type look the same here, so both log the line under kInvalid.
bool KeyReader::complain(bool taken, const char* key, Complaint complaint) {
  if (!taken && complaint == kInvalid) RORA_LOG("Invalid %s", key);
  return taken;
}

bool KeyReader::complain(bool taken, const char* message) {
  // Printed through "%s", so a percent sign in the message is not read as a format.
  if (!taken) RORA_LOG("%s", message);
  return taken;
}

bool KeyReader::readInt(const char* key, int& out, Complaint complaint) {
  return complain(getJsonInt(key, object_, out), key, complaint);
}
bool KeyReader::readInt(const char* key, int& out, const char* message) {
  return complain(getJsonInt(key, object_, out), message);
}
bool KeyReader::readBool(const char* key, bool& out, Complaint complaint) {
  return complain(getJsonBool(key, object_, out), key, complaint);
}
bool KeyReader::readFloat(const char* key, float& out, Complaint complaint) {
  return complain(getJsonFloat(key, object_, out), key, complaint);
}
bool KeyReader::readString(const char* key, std::string& out, Complaint complaint) {
  return complain(getJsonString(key, object_, out), key, complaint);
}
bool KeyReader::readString(const char* key, std::string& out, const char* message) {
  return complain(getJsonString(key, object_, out), message);
}

bool KeyReader::readStyled(const char* key, std::string& out) {
  if (!object_.isObject()) return false;
  // find takes the key as a begin and end pointer and gives null when it is absent.
  const Json::Value* value = object_.find(key, key + strlen(key));
  if (!value || value->isNull()) return false;
  Json::StyledWriter writer;
  // The text is JSON again, so a string value keeps its quotes.
  out = writer.write(*value);
  return true;
}

std::string loggableConfigText(const std::string& text) { return redactSecrets(text); }

}  // namespace config
}  // namespace rora
