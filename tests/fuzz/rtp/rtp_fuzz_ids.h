// Identities the RTP fuzz targets and their seeds share.
#pragma once

#include <cstdint>

#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_extension.h"

namespace fuzzing {

// Every header extension the engine reads, under the id equal to its type.
constexpr webrtc::RtpExtensionType kAllExtensions[] = {
    webrtc::kRtpExtensionTransmissionTimeOffset, webrtc::kRtpExtensionAudioLevel,
    webrtc::kRtpExtensionAbsoluteSendTime,       webrtc::kRtpExtensionVideoRotation,
    webrtc::kRtpExtensionTransportSequenceNumber, webrtc::kRtpExtensionSFUShort,
    webrtc::kRtpExtensionRapidSync,              webrtc::kRtpExtensionSFU,
};

constexpr uint32_t kLocalSsrc = 0x11223344;   // the module under test
constexpr uint32_t kRemoteSsrc = 0x55667788;  // its peer
constexpr int8_t kH264PayloadType = 100;
constexpr int8_t kH265PayloadType = 123;
constexpr int8_t kOpusPayloadType = 111;

}  // namespace fuzzing
