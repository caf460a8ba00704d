// The meeting's client information, server configuration and share-screen join text. The input
// is split at its first NUL byte: client information before it, server configuration after it;
// the whole input is also read as initMeeting's text and as a share join text.
#include <cstdint>
#include <string>

#include "rora/conference/groupcall/group_call_peer.h"
#include "rora/conference/kestro/kestro_client_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\0');
  const std::string clientInfo = input.substr(0, cut);
  const std::string serverConfig = cut == std::string::npos ? std::string() : input.substr(cut + 1);
  rora::kestro::MeetingInitInfo init;
  rora::kestro::readInitInfo(input, init);
  rora::groupcall::GroupCallController controller(rora::groupcall::GroupCallController::Flavor::Meeting);
  rora::GroupRoraConfig config;
  bool sync = false;
  std::string engineText;
  rora::groupcall::readJoinTexts(controller, 7, clientInfo, serverConfig, config, sync, engineText);
  std::string session = "s";
  rora::groupcall::applyShareJoinText(input, session, config);
  return 0;
}
