#include "kestro_process/source/kestro_common/data/ycommondata.h"

#include "kestro_process/source/kestro_common/kjson.h"
#include "kestro_process/source/kestro_common/klog.h"

namespace kestro_native {

KestroUserInfo::KestroUserInfo(const Json::Value& value) {
  if (!value.isObject()) return;
  if (!getJsonUInt("peerId", value, peerId)) KLOG(kLogFlow, "Invalid user id");
  if (!getJsonString("id", value, id)) KLOG(kLogFlow, "Invalid user noised id");
  if (!getJsonString("name", value, name)) KLOG(kLogFlow, "Invalid user name");
  if (!getJsonString("avatarUrl", value, avatarUrl)) KLOG(kLogFlow, "Invalid user avatarUrl");
}

namespace {

const Json::Value kEmptyObject(Json::objectValue);

template <class Device>
void readDeviceList(const Json::Value& value, const char* key,
                    std::vector<std::shared_ptr<Device>>& list) {
  const Json::Value* array = jsonMember(key, value);
  if (!array || !array->isArray()) return;
  for (const Json::Value& element : *array) {
    if (element.isObject()) list.push_back(std::make_shared<Device>(element));
  }
}

// Missing: false; a boolean or a number as it converts; any other kind fails the message.
bool readFlag(const Json::Value& value, const char* key) {
  const Json::Value* v = jsonMember(key, value);
  if (!v || v->isNull()) return false;
  if (v->isBool()) return v->asBool();
  if (v->isNumeric()) return v->asDouble() != 0.0;
  throw JsonConversionError(std::string("\"") + key + "\" is not a boolean");
}

}  // namespace

YCallDevice::YCallDevice(const Json::Value& input) {
  const Json::Value& value = input.isObject() ? input : kEmptyObject;
  defaultAudInput = std::make_shared<YAudioDevice>(value["defaultAudInputDevice"]);
  defaultAudOutput = std::make_shared<YAudioDevice>(value["defaultAudOutputDevice"]);
  defaultVid = std::make_shared<YVideoDevice>(value["defaultVidDevice"]);
  readDeviceList(value, "otherAudInputDevice", otherAudInput);
  readDeviceList(value, "otherAudOutputDevice", otherAudOutput);
  readDeviceList(value, "otherVidDevice", otherVid);
  autoAudioInput = readFlag(value, "autoAudioInput");
  autoAudioOutput = readFlag(value, "autoAudioOutput");
}

Json::Value& YCallDevice::toJson(Json::Value& value) const {
  value = Json::Value(Json::objectValue);
  value["defaultAudInputDevice"] = rora_call::audioDeviceToJson(defaultAudInput);
  value["defaultAudOutputDevice"] = rora_call::audioDeviceToJson(defaultAudOutput);
  value["defaultVidDevice"] = rora_call::videoDeviceToJson(defaultVid);
  Json::Value mics(Json::arrayValue), speakers(Json::arrayValue), cameras(Json::arrayValue);
  for (const auto& d : otherAudInput) mics.append(rora_call::audioDeviceToJson(d));
  for (const auto& d : otherAudOutput) speakers.append(rora_call::audioDeviceToJson(d));
  for (const auto& d : otherVid) cameras.append(rora_call::videoDeviceToJson(d));
  value["otherAudInputDevice"] = mics;
  value["otherAudOutputDevice"] = speakers;
  value["otherVidDevice"] = cameras;
  value["autoAudioInput"] = autoAudioInput;
  value["autoAudioOutput"] = autoAudioOutput;
  return value;
}

void YCallDevice::logDefaults() const {
  if (defaultAudInput) KLOG(kLogMain, "Mic:[%s] ", defaultAudInput->name.c_str());
  else KLOG(kLogError, "No default mic");
  if (defaultAudOutput) KLOG(kLogMain, "Out:[%s] ", defaultAudOutput->name.c_str());
  else KLOG(kLogError, "No default speaker");
  if (defaultVid) KLOG(kLogMain, "Cam:[%s] ", defaultVid->name.c_str());
  else KLOG(kLogError, "No default camera");
}

void YCallDevice::setAudioInput(int id, const std::string& name, const std::string& guid) {
  defaultAudInput = std::make_shared<YAudioDevice>(id, name, guid);
}

void YCallDevice::setAudioOutput(int id, const std::string& name, const std::string& guid) {
  defaultAudOutput = std::make_shared<YAudioDevice>(id, name, guid);
}

void YCallDevice::setVideoDevice(const std::string& id, const std::string& name) {
  defaultVid = std::make_shared<YVideoDevice>(id, name);
}

const std::string& KestroStatPartnerInfo::format() {
  const char* quality = callQuality == 5 ? "Good" : callQuality == 4 ? "Normal" : "Bad";
  const char* video = videoQuality == 1   ? "LOW"
                      : videoQuality == 2 ? "MED"
                      : videoQuality == 3 ? "HIGH"
                                          : "OFF";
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
