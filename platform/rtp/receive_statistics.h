// Receive statistics per incoming stream (RFC 3550 section 6.4.1 and appendix A): sequence
// tracking, loss, interarrival jitter, data counters and bitrate, and the report blocks the RTCP
// sender takes from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/rtc/critical_section.h"
#include "platform/rtc/module.h"
#include "platform/rtc/time_utils.h"
#include "platform/rtp/bitrate.h"
#include "platform/rtp/rtcp_report.h"
#include "platform/rtp/rtp_rtcp_defines.h"
#include "rora/webrtc/modules/rtp_rtcp/source/rtp_header_parser.h"

namespace webrtc {

class StreamStatistician {
 public:
  virtual ~StreamStatistician() = default;
  // With `reset` a new reporting interval starts (and the statistics callback is told); without
  // it the last computed statistics are returned. False before the first packet.
  virtual bool GetStatistics(RtcpStatistics* statistics, bool reset) = 0;
  virtual void GetDataCounters(size_t* bytes_received, uint32_t* packets_received) const = 0;
  // An out-of-order packet that arrives later than the stream's timing allows.
  virtual bool IsRetransmitOfOldPacket(const RTPHeader& header, int64_t min_rtt) const = 0;
  virtual bool IsPacketInOrder(uint16_t sequence_number) const = 0;
};

typedef std::map<uint32_t, StreamStatistician*> StatisticianMap;

class ReceiveStatisticsProvider {
 public:
  virtual ~ReceiveStatisticsProvider() = default;
  // One block per active stream (at most `max_blocks`); starts a new reporting interval.
  virtual std::vector<rtcp::ReportBlock> RtcpReportBlocks(size_t max_blocks) = 0;
};

class ReceiveStatistics : public Module, public ReceiveStatisticsProvider {
 public:
  // A stream without packets for this long is left out of reports.
  static constexpr int64_t kStatisticsTimeoutMs = 8000;

  static ReceiveStatistics* Create(const Clock* clock);
  ~ReceiveStatistics() override = default;

  // Keyed by the header's stream SSRC (its own SSRC when folded).
  virtual void IncomingPacket(const RTPHeader& rtp_header, size_t packet_length,
                              bool retransmitted) = 0;
  virtual void FecPacketReceived(const RTPHeader& header, size_t packet_length) = 0;
  virtual StatisticianMap GetActiveStatisticians() const = 0;
  virtual StreamStatistician* GetStatistician(uint32_t ssrc) const = 0;
  virtual void RemoveStatistician(uint32_t ssrc) = 0;
  virtual void SetMaxReorderingThreshold(int max_reordering_threshold) = 0;
  virtual void RegisterRtcpStatisticsCallback(RtcpStatisticsCallback* callback) = 0;
};

}  // namespace webrtc
