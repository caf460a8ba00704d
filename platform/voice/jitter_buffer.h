// Receive buffer of one partner's audio: orders RTP payloads by timestamp, holds them for a
// delay between a minimum and a maximum, decodes them and conceals what is missing (Opus
// packet-loss concealment, or in-band FEC when the next packet carries it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/voice/audio_codec.h"
#include "platform/voice/audio_frame.h"

namespace webrtc {

struct NetworkStatistics {
  int current_buffer_ms = 0;
  int preferred_buffer_ms = 0;
  uint32_t packets_received = 0;
  uint32_t packets_discarded = 0;  // duplicates, too late, overflow, undecodable
  uint32_t concealed_ms = 0;
  uint32_t fec_recovered = 0;
  uint32_t underruns = 0;  // Test seam: counted in GetAudio; tests measure the buffer by it
};

class JitterBuffer {
 public:
  struct Config {
    int min_delay_ms = 80;
    int max_delay_ms = 500;
    int max_packets = 50;
  };
  // Results of InsertPacket.
  enum { kOk = 0, kUnknownPayload = -1, kDiscarded = -2, kBadPayload = -3 };

  explicit JitterBuffer(const Config& config);
  ~JitterBuffer();

  // Decoders are made per registered payload type; CN payloads give comfort noise.
  bool RegisterPayload(const CodecInst& codec);

  // The payload is copied. Timestamps count samples at the payload's rate.
  int InsertPacket(uint16_t seq, uint32_t timestamp, uint8_t payload_type, const uint8_t* payload, size_t size);

  // Always fills 10 ms at the current decoder's format (16 kHz mono before the first packet):
  // decoded audio, concealment, or silence while buffering.
  void GetAudio(AudioFrame* out);

  void SetMinimumDelay(int ms);
  void SetMaximumDelay(int ms);
  int minimum_delay_ms() const { return config_.min_delay_ms; }
  int maximum_delay_ms() const { return config_.max_delay_ms; }
  // Audio held (packets and decoded samples not yet played), ms.
  int CurrentDelayMs() const;
  NetworkStatistics Statistics() const { return stats_; }
  // The RTP timestamp of the packet decoded last; false before the first.
  bool LastPlayedTimestamp(uint32_t* timestamp) const {
    if (!have_last_seq_) return false;
    *timestamp = last_played_ts_;
    return true;
  }

  // Sequence numbers missing between the last played packet and the newest one, at most
  // `max_count`, oldest first.
  std::vector<uint16_t> MissingSequenceNumbers(size_t max_count) const;

 private:
  struct Packet {
    uint16_t seq;
    uint8_t payload_type;
    std::vector<uint8_t> data;
    int duration;  // samples per channel at the payload's rate
  };
  struct Decoder {
    CodecInst codec;
    std::unique_ptr<AudioDecoder> decoder;
  };

  Decoder* decoderFor(uint8_t pt);
  // Samples per channel held; 64-bit, since packet timestamps may lie up to 2^31 apart.
  int64_t bufferedSamples() const;
  int64_t bufferedMs() const;
  void dropOldest();
  void decodeNext();
  void appendDecoded(const int16_t* s, int spc, size_t channels);
  void switchFormat(Decoder* d);
  // Slack around the minimum delay: the level swings by a packet as packets come and blocks go.
  int delaySlackMs() const;
  void followMinimumDelay();

  Config config_;
  std::map<uint8_t, Decoder> decoders_;
  // Ordered by timestamp distance from the playout point (32-bit wrap handled by the key).
  std::map<int64_t, Packet> packets_;
  int64_t next_ts_ = 0;     // unwrapped playout position
  bool have_ts_base_ = false;
  uint32_t ts_base_ = 0;    // first timestamp seen; keys are offsets from it
  bool buffering_ = true;
  Decoder* current_ = nullptr;
  int rate_ = 16000;
  size_t channels_ = 1;
  std::vector<int16_t> decoded_;  // interleaved, not yet played
  std::vector<int16_t> scratch_;
  int conceal_run_ = 0;
  int last_packet_ms_ = 0;  // duration of the newest packet
  int drain_to_ms_ = -1;    // a lowered minimum delay the held audio still has to shrink to
  bool raised_ = false;     // the minimum delay was raised since playout last looked
  // The lowest held level over the blocks played so far in this second; -1 at a fresh start.
  int64_t floor_ms_ = -1;
  int floor_blocks_ = 0;
  bool have_last_seq_ = false;
  uint16_t last_played_seq_ = 0;
  uint32_t last_played_ts_ = 0;
  bool have_newest_seq_ = false;
  uint16_t newest_seq_ = 0;
  mutable std::vector<uint16_t> held_seqs_;  // MissingSequenceNumbers' working buffer
  NetworkStatistics stats_;
};

}  // namespace webrtc
