// The codec records and helpers of the partner capability exchange carried in the call
// signalling: codec JSON, codec choice and the SRTP mode table.
#pragma once

#include <json/json.h>

#include <string>

#include "rora/common/utils.h"
#include "rora/conference/controller/call_controller.h"
#include "rora/srtp/srtp_transport.h"

namespace rora {

// A JSON number with an integral value in the signed 32-bit range, else `def`.
int readJsonInt(const Json::Value& v, const char* key, int def = 0);
// Like readJsonInt, but a JSON string is converted like atoi.
int readIntOrText(const Json::Value& v, const char* key);

Json::Value audioCodecToJson(const AudioCodecInfo& c);
// Reads an object only; anything else leaves `c` unchanged.
void audioCodecFromJson(const Json::Value& v, AudioCodecInfo& c);

struct VideoCodecInfo {
  std::string name;
  int payload = 0;
};
Json::Value videoCodecToJson(const VideoCodecInfo& c);
void videoCodecFromJson(const Json::Value& v, VideoCodecInfo& c);

// Choice between two codec list texts; an empty name when nothing matches.
AudioCodecInfo selectAudioCodec(const std::string& own, const std::string& partner, int fTimeWifi, int fTime3G);
VideoCodecInfo selectVideoCodec(const Json::Value& own, const Json::Value& partner);

int srtpKeyLength(int mode);  // Test seam: the SRTP mode table, checked by its test (the key reader uses the table directly).
bool srtpKeySaltLengths(int mode, int& keyLength, int& saltLength);  // Test seam: see above.
int srtpAuthTagLength(int mode);
bool isGcmSrtpMode(int mode);  // Test seam: see above.

// The compact one-line form used in the signalling texts.
std::string compactJson(const Json::Value& v);

}  // namespace rora
