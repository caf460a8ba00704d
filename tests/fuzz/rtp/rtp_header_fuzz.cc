// RTP headers from the network, with every extension registered, plain and folded.
#include <cstdint>

#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_parser.h"
#include "tests/fuzz/rtp/rtp_fuzz_ids.h"

// Parses the input twice with one parser, built on the first call and kept, and traps on an
// accepted header whose sizes do not fit the packet.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static webrtc::RtpHeaderParser* parser = [] {
    webrtc::RtpHeaderParser* p = webrtc::RtpHeaderParser::Create();
    for (webrtc::RtpExtensionType type : fuzzing::kAllExtensions) p->RegisterRtpHeaderExtension(type, type);
    return p;
  }();
  for (bool fold : {false, true}) {
    webrtc::ParsedRtpHeader header;
    if (!parser->Parse(data, size, &header, fold)) continue;
    // Signs are checked before the casts: with header 12, a padding of -1 would wrap the sum to 11
    // and pass.
    if (header.headerLength < 12 || header.paddingLength < 0 ||
        static_cast<size_t>(header.headerLength) + static_cast<size_t>(header.paddingLength) > size ||
        header.numCSRCs > webrtc::kRtpCsrcSize)
      __builtin_trap();
  }
  return 0;
}
