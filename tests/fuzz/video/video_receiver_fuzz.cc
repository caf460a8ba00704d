// Received video packets (sequence numbers, time stamps, marker and key flags, layer blocks and
// payloads from the network) through the one-to-one and the group receive buffers, taking
// frames and NACK lists out as they go.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/rtc/time_utils.h"
#include "rora/webrtc/modules/video_coding/receiver.h"

namespace {

// One record: flags, sequence number, time stamp, layer byte (own layer nibble, target nibble),
// layer sequence number, payload length, payload.
struct Reader {
  const uint8_t* p;
  size_t left;
  bool take(size_t n, const uint8_t** out) {
    if (left < n) return false;
    *out = p;
    p += n;
    left -= n;
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace webrtc;
  SimulatedClock clock(1000000);
  VCMTiming timing(&clock);
  EventFactoryImpl factory;
  VCMReceiver one(&timing, &clock, &factory, ONE_VS_ONE);
  VCMReceiver sfu(&timing, &clock, &factory, SFU_SIMULCAST);
  VCMReceiver mcu(&timing, &clock, &factory, MCU);
  for (VCMReceiver* r : {&one, &sfu, &mcu}) {
    r->SetNackMode(kNack, -1, -1);
    r->SetNackSettings(50, 250, 1000);
  }
  Reader in{data, size};
  const uint8_t* rec;
  while (in.take(11, &rec)) {
    const uint8_t flags = rec[0];
    VCMPacket packet;
    packet.seqNum = static_cast<uint16_t>(rec[1] << 8 | rec[2]);
    packet.timestamp = static_cast<uint32_t>(rec[3]) << 24 | rec[4] << 16 | rec[5] << 8 | rec[6];
    packet.markerBit = flags & 1;
    packet.isFirstPacket = flags & 2;
    packet.frameType = (flags & 4) ? kVideoFrameKey : kVideoFrameDelta;
    packet.codec = (flags & 8) ? kVideoCodecH264 : kVideoCodecGeneric;
    packet.codecSpecificHeader.codecHeader.H264.packetization_type = static_cast<H264PacketizationTypes>((flags >> 4) & 3);
    const uint8_t own = rec[7] >> 4, target = rec[7] & 0x0f;
    packet.layer.spatialIdx = own / 3;
    packet.layer.temporalIdx = own % 3;
    packet.layer.targetSpatialIdx = target / 3;
    packet.layer.targetTemporalIdx = target % 3;
    packet.layer.allLayers = target == 15;
    for (auto& n : packet.layer.layerSeqNums) n = static_cast<uint16_t>(rec[8] << 8 | rec[9]);
    const uint8_t* payload;
    if (!in.take(rec[10], &payload)) break;
    packet.data.assign(payload, payload + rec[10]);
    if (packet.data.empty()) packet.frameType = kEmptyFrame;

    one.InsertPacket(packet, 0, 0);
    sfu.InsertPacketGC(packet);
    mcu.InsertPacketGC(packet);
    clock.AdvanceTimeMilliseconds(flags >> 6);

    int64_t render = 0;
    if (VCMEncodedFrame* frame = one.FrameForDecoding(0, render, false)) one.ReleaseFrame(frame);
    for (VCMReceiver* r : {&sfu, &mcu}) {
      if (auto frame = r->FrameForDecodingGC(0, render, false)) r->ReleaseFramesBefore(frame->TimeStamp());
      LayerNackLists lists;
      bool key = false;
      int total = 0;
      r->NackListGC(&lists, &key, &total);
      r->RenderBufferSizeMs();
    }
    bool key = false;
    one.NackList(&key);
  }
  return 0;
}
