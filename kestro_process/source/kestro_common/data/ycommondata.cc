/*
 * Fills the shared records from JSON, being lenient about missing parts: a wrong top-level kind or
 * an unreadable report leaves defaults instead of failing. The exception is a device record's
 * automatic-choice flag of an unsuitable kind, which throws out of the constructor. Device lists
 * and statistics lists are both filtered, so elements that are not objects never become records. A
 * statistics report arrives as text and is parsed here, while the other records expect a parsed
 * value.
 */
#include "kestro_process/source/kestro_common/data/ycommondata.h"

#include "kestro_process/source/kestro_common/kjson.h"
#include "kestro_process/source/kestro_common/klog.h"

namespace kestro_native {

KestroUserInfo::KestroUserInfo(const Json::Value& value) {
  if (!value.isObject()) return;
  // A failed read is only logged and the next key is still tried, so a record can be partly
  // filled; an unset peerId shows as 0.
  if (!getJsonUInt("peerId", value, peerId)) KLOG(kLogFlow, "Invalid user id");
  if (!getJsonString("id", value, id)) KLOG(kLogFlow, "Invalid user noised id");
  if (!getJsonString("name", value, name)) KLOG(kLogFlow, "Invalid user name");
  if (!getJsonString("avatarUrl", value, avatarUrl)) KLOG(kLogFlow, "Invalid user avatarUrl");
}

namespace {

// Stands in for input that is no object, since jsoncpp's lookup by key is an error on an array,
// text or number. Being a named constant, it can be bound by reference without a copy.
const Json::Value kEmptyObject(Json::objectValue);

template <class Device>
void readDeviceList(const Json::Value& value, const char* key,
                    std::vector<std::shared_ptr<Device>>& list) {
  // Appends to the list without clearing it, and leaves it untouched when the key is absent or not
  // an array.
  const Json::Value* array = jsonMember(key, value);
  if (!array || !array->isArray()) return;
  for (const Json::Value& element : *array) {
    if (element.isObject()) list.push_back(std::make_shared<Device>(element));
  }
}

// Missing: false; a boolean or a number as it converts; any other kind fails the message.
bool readFlag(const Json::Value& value, const char* key) {
  const Json::Value* v = jsonMember(key, value);
  // An explicit null has to be caught here, or it would reach the throw below.
  if (!v || v->isNull()) return false;
  if (v->isBool()) return v->asBool();
  if (v->isNumeric()) return v->asDouble() != 0.0;
  throw JsonConversionError(std::string("\"") + key + "\" is not a boolean");
}

}  // namespace

YCallDevice::YCallDevice(const Json::Value& input) {
  const Json::Value& value = input.isObject() ? input : kEmptyObject;
  // An absent key yields a JSON null, which is still handed to the device's constructor, so the
  // pointer is set even when the client names no default.
  defaultMic = std::make_shared<YAudioDevice>(value["defaultAudInputDevice"]);
  defaultSpeaker = std::make_shared<YAudioDevice>(value["defaultAudOutputDevice"]);
  defaultCamera = std::make_shared<YVideoDevice>(value["defaultVidDevice"]);
  readDeviceList(value, "otherAudInputDevice", otherMics);
  readDeviceList(value, "otherAudOutputDevice", otherSpeakers);
  readDeviceList(value, "otherVidDevice", otherCameras);
  // A missing flag gives false here, the opposite of the default constructor, which starts both at
  // true.
  autoAudioInput = readFlag(value, "autoAudioInput");
  autoAudioOutput = readFlag(value, "autoAudioOutput");
}

const std::string& KestroStatPartnerInfo::format() {
  // Every value but 5 and 4 reads "Bad", including the initial 0 of a partner with no measurement
  // yet.
  const char* quality = callQuality == 5 ? "Good" : callQuality == 4 ? "Normal" : "Bad";
  const char* video = videoQuality == 1   ? "LOW"
                      : videoQuality == 2 ? "MED"
                      : videoQuality == 3 ? "HIGH"
                                          : "OFF";
  // With audio 30, video 500, callQuality 4, videoQuality 3 and 1280 by 720 at 25, the lines are
  // DownAudio:30, DownVideo:500, NwQuality:Normal, VideoQuality:HIGH and 1280x720:25. The returned
  // reference is to the member, so the next call changes what it shows.
  text = "DownAudio:" + std::to_string(inputAudioBw) + "\nDownVideo:" +
         std::to_string(inputVideoBw) + "\nNwQuality:" + quality + "\nVideoQuality:" + video +
         "\n" + std::to_string(videoWidth) + "x" + std::to_string(videoHeight) + ":" +
         std::to_string(videoFps);
  return text;
}

KestroStatInfo::KestroStatInfo(const std::string& json) {
  Json::Value root;
  if (!parseJson(json, root)) return;
  getJsonInt("callQuality", root, callQuality);
  getJsonInt("inputVideoBw", root, inputVideoBw);
  getJsonInt("inputAudioBw", root, inputAudioBw);
  const Json::Value* list = jsonMember("partners", root);
  // The overall figures are already read, so a report without partners still delivers them.
  if (!list || !list->isArray()) return;
  for (const Json::Value& element : *list) {
    if (!element.isObject()) continue;
    auto partner = std::make_shared<KestroStatPartnerInfo>();
    getJsonInt("videoFps", element, partner->videoFps);
    getJsonInt("videoHeight", element, partner->videoHeight);
    getJsonInt("videoQuality", element, partner->videoQuality);
    getJsonInt("videoWidth", element, partner->videoWidth);
    getJsonInt("id", element, partner->id);
    getJsonInt("inputAudioBw", element, partner->inputAudioBw);
    getJsonInt("inputVideoBw", element, partner->inputVideoBw);
    getJsonInt("callQuality", element, partner->callQuality);
    int key = 0;
    getJsonInt("id", element, key);
    partners.emplace(key, partner);  // a later duplicate leaves the first
  }
}

}  // namespace kestro_native
