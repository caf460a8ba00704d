/*
 * Packets are sorted by SSRC into one statistician per stream, created on the first packet, which
 * tracks sequence numbers, jitter and byte counts under its own lock. The outer object guards the
 * map of statisticians with a second lock, taken before a statistician's lock when both are
 * needed. Report blocks are built by closing the reporting interval of the active streams, so
 * asking for them changes state. A removed statistician is set aside rather than destroyed, which
 * keeps pointers handed out earlier valid for the life of the outer object.
 */
#include "platform/rtp/receive_statistics.h"

#include <cmath>

namespace webrtc {
namespace {

constexpr int kDefaultMaxReorderingThreshold = 50;

// a is newer than b in 16-bit sequence space (RFC 1982).
bool IsNewer(uint16_t a, uint16_t b) {
  // The subtraction wraps at 16 bits: for a = 2 and b = 65534 the difference is 4, so 2 is newer.
  // At a distance of exactly 0x8000 neither number counts as newer.
  const uint16_t diff = static_cast<uint16_t>(a - b);
  return diff != 0 && diff < 0x8000;
}

// State of one incoming stream. lock_ guards all that changes except incoming_bitrate_, which has
// its own lock.
class StreamStatisticianImpl : public StreamStatistician {
 public:
  StreamStatisticianImpl(uint32_t ssrc, const Clock* clock, RtcpStatisticsCallback* rtcp_callback,
                         int max_reordering_threshold)
      : ssrc_(ssrc),
        clock_(clock),
        incoming_bitrate_(clock, nullptr),
        max_reordering_threshold_(max_reordering_threshold),
        rtcp_callback_(rtcp_callback) {}

  void IncomingPacket(const RTPHeader& header, size_t packet_length, bool retransmitted) {
    {
      rtc::CritScope cs(&lock_);
      const int64_t now_ms = clock_->TimeInMilliseconds();
      // Must be decided before received_packets_ and received_seq_max_ change below, since the
      // check reads both and takes any packet as in order while the count is zero.
      const bool in_order = IsPacketInOrderLocked(header.sequenceNumber);
      incoming_bitrate_.Update(packet_length);
      RtpPacketCounter packet;
      packet.header_bytes = static_cast<size_t>(header.headerLength);
      packet.padding_bytes = static_cast<size_t>(header.paddingLength);
      // Header and padding lengths that add up to more than the packet count as an empty payload
      // instead of wrapping the unsigned subtraction.
      packet.payload_bytes = packet_length >= packet.header_bytes + packet.padding_bytes
                                 ? packet_length - packet.header_bytes - packet.padding_bytes
                                 : 0;
      packet.packets = 1;
      receive_counters_.transmitted.Add(packet);
      if (retransmitted) receive_counters_.retransmitted.Add(packet);
      if (receive_counters_.first_packet_time_ms == -1) receive_counters_.first_packet_time_ms = now_ms;
      ++received_packets_;

      if (received_packets_ == 1) {
        received_seq_first_ = header.sequenceNumber;
        received_seq_max_ = header.sequenceNumber;
        received_seq_wraps_ = 0;
        UpdateJitter(header, now_ms);
      } else if (in_order) {
        // A newer number that is smaller in value has passed 65535: with a maximum of 65535,
        // packet 1 adds a wrap.
        if (header.sequenceNumber < received_seq_max_ && IsNewer(header.sequenceNumber, received_seq_max_)) {
          ++received_seq_wraps_;
        } else if (!IsNewer(header.sequenceNumber, received_seq_max_)) {
          // A jump back beyond the reordering threshold: the sender restarted its numbering.
          received_seq_first_ = header.sequenceNumber;
          received_seq_wraps_ = 0;
          // The current packet is the first of the new numbering. The report baselines go back to
          // zero with it, or the next interval would be measured against counts of the old
          // numbering.
          received_packets_ = 1;
          last_report_received_ = 0;
          last_report_expected_ = 0;
        }
        received_seq_max_ = header.sequenceNumber;
        // Packets of one frame share a timestamp, so only the first to arrive measures network
        // timing. A retransmission's arrival reflects the repair delay and is left out.
        if (!retransmitted && header.timestamp != last_received_timestamp_) {
          UpdateJitter(header, now_ms);
        }
      }
      // Set after UpdateJitter, which reads the old value. Late packets leave it alone, so it
      // stays the arrival time of the newest in-order packet.
      last_receive_time_ms_ = in_order || received_packets_ == 1 ? now_ms : last_receive_time_ms_;
    }
  }

  // Touches the fec counter alone: sequence tracking, jitter, bitrate and the last receive time
  // stay as they were, so a stream with nothing but FEC packets never becomes active.
  void FecPacketReceived(const RTPHeader& header, size_t packet_length) {
    rtc::CritScope cs(&lock_);
    RtpPacketCounter packet;
    packet.header_bytes = static_cast<size_t>(header.headerLength);
    packet.padding_bytes = static_cast<size_t>(header.paddingLength);
    packet.payload_bytes = packet_length - packet.header_bytes - packet.padding_bytes;
    packet.packets = 1;
    receive_counters_.fec.Add(packet);
  }

  bool GetStatistics(RtcpStatistics* statistics, bool reset) override {
    RtcpStatistics result;
    {
      rtc::CritScope cs(&lock_);
      if (received_packets_ == 0) return false;
      if (!reset) {
        if (!has_last_statistics_) return false;
        *statistics = last_statistics_;
        return true;
      }
      // Wraps form the upper 16 bits. With first number 65530, one wrap and a maximum of 5, this
      // is 65541, so 12 packets were expected.
      const uint32_t extended_max = (static_cast<uint32_t>(received_seq_wraps_) << 16) + received_seq_max_;
      const int64_t expected = static_cast<int64_t>(extended_max) - received_seq_first_ + 1;
      const int64_t received = static_cast<int64_t>(received_packets_);
      const int64_t expected_interval = expected - last_report_expected_;
      const int64_t received_interval = received - last_report_received_;
      const int64_t lost_interval = expected_interval - received_interval;
      // Loss within this interval in 1/256 units: 12 expected and 9 received give (3 << 8) / 12 =
      // 64, a quarter. Duplicates count as received and can push the loss below zero, which is
      // reported as 0; the cap keeps the value within 8 bits.
      result.fraction_lost = (expected_interval <= 0 || lost_interval <= 0)
                                 ? 0
                                 : static_cast<uint8_t>(std::min<int64_t>(
                                       (lost_interval << 8) / expected_interval, 255));
      result.cumulative_lost = static_cast<int32_t>(expected - received);
      result.extended_max_sequence_number = extended_max;
      result.jitter = jitter_q4_ >> 4;
      last_report_expected_ = expected;
      last_report_received_ = received;
      last_statistics_ = result;
      has_last_statistics_ = true;
      *statistics = result;
    }
    // Called after lock_ is released, so the callback does not run inside this stream's critical
    // section.
    if (rtcp_callback_) rtcp_callback_->StatisticsUpdated(result, ssrc_);
    return true;
  }

  void GetDataCounters(size_t* bytes_received, uint32_t* packets_received) const override {
    rtc::CritScope cs(&lock_);
    if (bytes_received) {
      *bytes_received = receive_counters_.transmitted.payload_bytes +
                        receive_counters_.transmitted.header_bytes +
                        receive_counters_.transmitted.padding_bytes;
    }
    if (packets_received) *packets_received = receive_counters_.transmitted.packets;
  }

  void ProcessBitrate() { incoming_bitrate_.Process(); }

  // Compares how long after the newest in-order packet this one came with how much earlier it was
  // sampled, plus an allowance. At 90 kHz with min_rtt 60, a packet 900 ticks older is 10 ms older
  // and is allowed 60 / 3 + 1 = 21 ms, so it counts as a retransmission once more than 31 ms have
  // passed.
  bool IsRetransmitOfOldPacket(const RTPHeader& header, int64_t min_rtt) const override {
    rtc::CritScope cs(&lock_);
    if (IsPacketInOrderLocked(header.sequenceNumber)) return false;
    const int frequency_khz = header.payloadTypeFrequency / 1000;
    // Rules out a division by zero for an unknown clock rate, or one below 1000 Hz.
    if (frequency_khz <= 0) return false;
    const int64_t time_diff_ms = clock_->TimeInMilliseconds() - last_receive_time_ms_;
    // How much earlier the packet was sampled than the newest one.
    const int32_t rtp_diff = static_cast<int32_t>(last_received_timestamp_ - header.timestamp);
    const int64_t rtp_diff_ms = rtp_diff / frequency_khz;
    int64_t max_delay_ms;
    if (min_rtt == 0) {
      // Two standard deviations of the jitter.
      const double jitter_std = std::sqrt(static_cast<double>(jitter_q4_ >> 4));
      // The jitter is in timestamp ticks: 8100 ticks at 90 kHz give 2 * 90 / 90 = 2 ms. Small
      // values truncate to 0 and are raised to 1 ms.
      max_delay_ms = static_cast<int64_t>(2 * jitter_std / frequency_khz);
      if (max_delay_ms == 0) max_delay_ms = 1;
    } else {
      max_delay_ms = min_rtt / 3 + 1;
    }
    return time_diff_ms > rtp_diff_ms + max_delay_ms;
  }

  bool IsPacketInOrder(uint16_t sequence_number) const override {
    rtc::CritScope cs(&lock_);
    return IsPacketInOrderLocked(sequence_number);
  }

  void SetMaxReorderingThreshold(int threshold) {
    rtc::CritScope cs(&lock_);
    max_reordering_threshold_ = threshold;
  }

  int64_t LastReceiveTimeMs() const {
    rtc::CritScope cs(&lock_);
    return last_receive_time_ms_;
  }

 private:
  // Needs lock_ held. With a maximum of 1000 and a threshold of 50, packets 951 to 1000 are out of
  // order, while 950 and older count as a restart and return true.
  bool IsPacketInOrderLocked(uint16_t sequence_number) const {
    if (received_packets_ == 0) return true;
    if (IsNewer(sequence_number, received_seq_max_)) return true;
    // Far behind the newest packet: taken as a restart of the sender's numbering.
    return !IsNewer(sequence_number,
                    static_cast<uint16_t>(received_seq_max_ - max_reordering_threshold_));
  }

  // RFC 3550 appendix A.8, kept in Q4.
  void UpdateJitter(const RTPHeader& header, int64_t now_ms) {
    const int frequency_khz = header.payloadTypeFrequency / 1000;
    const uint32_t arrival = static_cast<uint32_t>(now_ms * frequency_khz);
    if (frequency_khz > 0 && last_receive_time_ms_ >= 0 && has_timing_) {
      // D(i-1,i) of RFC 3550 in modulo-2^32 arithmetic; its magnitude as the distance either way.
      const uint32_t transit_diff = (arrival - header.timestamp) - (last_arrival_rtp_ - last_received_timestamp_);
      const uint32_t d = transit_diff & 0x80000000u ? 0u - transit_diff : transit_diff;
      // Ignore jumps of more than 5 s (stream restarts, clock changes).
      if (d < 450000) {
        // J += (|D| - J) / 16, in Q4 fixed point.
        const int64_t step = (static_cast<int64_t>(d) << 4) - static_cast<int64_t>(jitter_q4_);
        // Adding 8 rounds the sixteenth to nearest. Frames 3000 ticks apart that arrive 40 ms
        // (3600 ticks) apart give d = 600; from zero the step is 9600, jitter_q4_ becomes 600 and
        // the reported jitter is 37.
        jitter_q4_ = static_cast<uint32_t>(static_cast<int64_t>(jitter_q4_) + ((step + 8) >> 4));
      }
    }
    // The reference moves on even when the jump was ignored, so the next packet is compared with
    // the new timeline.
    last_received_timestamp_ = header.timestamp;
    last_arrival_rtp_ = arrival;
    has_timing_ = true;
  }

  const uint32_t ssrc_;
  const Clock* clock_;
  mutable rtc::CriticalSection lock_;
  // Built without an observer: its rates are computed but reported to no one.
  Bitrate incoming_bitrate_;
  int max_reordering_threshold_;
  RtcpStatisticsCallback* rtcp_callback_;

  uint32_t jitter_q4_ = 0;
  uint32_t last_received_timestamp_ = 0;
  uint32_t last_arrival_rtp_ = 0;
  bool has_timing_ = false;
  // -1 until the first media packet, which keeps the stream out of the active set.
  int64_t last_receive_time_ms_ = -1;
  uint16_t received_seq_first_ = 0;
  uint16_t received_seq_max_ = 0;
  uint16_t received_seq_wraps_ = 0;
  uint64_t received_packets_ = 0;
  int64_t last_report_expected_ = 0;
  int64_t last_report_received_ = 0;
  RtcpStatistics last_statistics_;
  bool has_last_statistics_ = false;
  StreamDataCounters receive_counters_;
};

// Owns the statisticians and decides which of them are reported.
class ReceiveStatisticsImpl : public ReceiveStatistics {
 public:
  explicit ReceiveStatisticsImpl(const Clock* clock)
      : clock_(clock), last_process_ms_(clock->TimeInMilliseconds()) {}

  void IncomingPacket(const RTPHeader& header, size_t packet_length, bool retransmitted) override {
    // The map lock is already released when the statistician works. Its pointer stays good even if
    // the stream is removed meanwhile, because removal only retires it.
    GetOrCreate(header.StreamSsrc())->IncomingPacket(header, packet_length, retransmitted);
  }

  void FecPacketReceived(const RTPHeader& header, size_t packet_length) override {
    GetOrCreate(header.StreamSsrc())->FecPacketReceived(header, packet_length);
  }

  StatisticianMap GetActiveStatisticians() const override {
    rtc::CritScope cs(&lock_);
    StatisticianMap active;
    const int64_t now = clock_->TimeInMilliseconds();
    for (const auto& kv : statisticians_) {
      const int64_t last = kv.second->LastReceiveTimeMs();
      // With the 8000 ms limit, a stream last heard at 1000 is still active at 8999 and left out
      // at 9000.
      if (last >= 0 && now - last < kStatisticsTimeoutMs) active[kv.first] = kv.second.get();
    }
    return active;
  }

  StreamStatistician* GetStatistician(uint32_t ssrc) const override {
    rtc::CritScope cs(&lock_);
    auto it = statisticians_.find(ssrc);
    return it == statisticians_.end() ? nullptr : it->second.get();
  }

  void RemoveStatistician(uint32_t ssrc) override {
    rtc::CritScope cs(&lock_);
    auto it = statisticians_.find(ssrc);
    if (it == statisticians_.end()) return;
    // Callers may still hold the pointer: it lives on until this object goes.
    retired_.push_back(std::move(it->second));
    // Comes after the move, since erasing the entry first would destroy the statistician. A later
    // packet with this SSRC starts a fresh one.
    statisticians_.erase(it);
  }

  void SetMaxReorderingThreshold(int threshold) override {
    rtc::CritScope cs(&lock_);
    max_reordering_threshold_ = threshold;
    for (auto& kv : statisticians_) kv.second->SetMaxReorderingThreshold(threshold);
  }

  void RegisterRtcpStatisticsCallback(RtcpStatisticsCallback* callback) override {
    rtc::CritScope cs(&lock_);
    // Statisticians take the callback when they are created, so register it before the streams'
    // first packets. The reordering threshold, by contrast, is also passed on to existing streams.
    rtcp_callback_ = callback;
  }

  std::vector<rtcp::ReportBlock> RtcpReportBlocks(size_t max_blocks) override {
    std::vector<rtcp::ReportBlock> blocks;
    StatisticianMap active = GetActiveStatisticians();
    for (const auto& kv : active) {
      // Checked before GetStatistics, because that call closes the interval. A stream left out for
      // lack of room keeps its interval open, and its losses go into a later report. Streams are
      // taken in ascending SSRC order.
      if (blocks.size() >= max_blocks) break;
      RtcpStatistics stats;
      if (!kv.second->GetStatistics(&stats, true)) continue;
      rtcp::ReportBlock block;
      block.SetMediaSsrc(kv.first);
      block.SetFractionLost(stats.fraction_lost);
      block.SetCumulativeLost(stats.cumulative_lost);
      block.SetExtHighestSeqNum(stats.extended_max_sequence_number);
      block.SetJitter(stats.jitter);
      blocks.push_back(block);
    }
    return blocks;
  }

  int64_t TimeUntilNextProcess() override {
    rtc::CritScope cs(&lock_);
    // Zero or negative once a pass is due.
    return last_process_ms_ + Bitrate::kProcessIntervalMs - clock_->TimeInMilliseconds();
  }

  void Process() override {
    rtc::CritScope cs(&lock_);
    // Each meter also checks its own window, which starts with the stream: one created 400 ms
    // after the last pass is only 600 ms old at the next and gets its first rate a pass later.
    for (auto& kv : statisticians_) kv.second->ProcessBitrate();
    last_process_ms_ = clock_->TimeInMilliseconds();
  }

 private:
  StreamStatisticianImpl* GetOrCreate(uint32_t ssrc) {
    rtc::CritScope cs(&lock_);
    auto& slot = statisticians_[ssrc];
    if (!slot) {
      slot.reset(new StreamStatisticianImpl(ssrc, clock_, rtcp_callback_,
                                            max_reordering_threshold_));
    }
    return slot.get();
  }

  const Clock* clock_;
  mutable rtc::CriticalSection lock_;
  int64_t last_process_ms_;
  std::map<uint32_t, std::unique_ptr<StreamStatisticianImpl>> statisticians_;
  std::vector<std::unique_ptr<StreamStatisticianImpl>> retired_;
  int max_reordering_threshold_ = kDefaultMaxReorderingThreshold;
  RtcpStatisticsCallback* rtcp_callback_ = nullptr;
};

}  // namespace

ReceiveStatistics* ReceiveStatistics::Create(const Clock* clock) {
  // The caller owns the result, and the clock must outlive it.
  return new ReceiveStatisticsImpl(clock);
}

}  // namespace webrtc
