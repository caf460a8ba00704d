// Folding of the frame-kind payload types the video senders put on the wire onto the payload
// type their codec is registered with.
#pragma once

namespace webrtc {

// 97, 98 -> 100 (H.264); 121, 122 -> 123 (H.265); 125, 126 -> 124 (OpenH264 SVC); other types
// unchanged.
template <typename PayloadType>
constexpr PayloadType FoldPayloadTypeAlias(PayloadType payload_type) {
  switch (payload_type) {
    case 97:
    case 98:
      return static_cast<PayloadType>(100);
    case 121:
    case 122:
      return static_cast<PayloadType>(123);
    case 125:
    case 126:
      return static_cast<PayloadType>(124);
    default:
      return payload_type;
  }
}

}  // namespace webrtc
