// Records exchanged between the send-side congestion controller and its network controller, the
// per-packet send record and the controller interfaces. Times and durations are microseconds,
// rates bit/s and sizes bytes, all int64; the int64 extremes mean plus and minus infinite.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace webrtc {

// These are ordinary int64 values: they compare correctly with finite ones, but adding to or
// scaling them can overflow, which is undefined for signed integers. Test with IsFinite before
// arithmetic.
constexpr int64_t kPlusInfinity = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinusInfinity = std::numeric_limits<int64_t>::min();

inline bool IsFinite(int64_t v) { return v != kPlusInfinity && v != kMinusInfinity; }
// Microseconds to milliseconds, rounded half away from zero; infinite values stay infinite.
inline int64_t UsToMs(int64_t us) {
  if (!IsFinite(us)) return us;
  // Integer division truncates toward zero, so the half is added away from zero on either side:
  // 1500 gives 2 and -1500 gives -2.
  return us >= 0 ? (us + 500) / 1000 : (us - 500) / 1000;
}
// size × 8000000 / duration; a zero or infinite duration or an infinite size gives infinite.
int64_t RateFromSize(int64_t bytes, int64_t duration_us);
// rate × duration / 8000000 bytes (rounded half up); infinite when either is infinite.
int64_t SizeFromRate(int64_t rate_bps, int64_t duration_us);

// Ties a packet to the probe cluster it was sent for. ProbeBitrateEstimator uses the cluster id as
// its key and the two minimums to decide when enough of the cluster has come back.
struct PacedPacketInfo {
  PacedPacketInfo() = default;
  // Leaves send_bitrate_bps at -1, so the result compares unequal to the same cluster with a send
  // bitrate filled in.
  PacedPacketInfo(int32_t cluster_id, int32_t min_probes, int32_t min_bytes)
      : probe_cluster_id(cluster_id), probe_cluster_min_probes(min_probes), probe_cluster_min_bytes(min_bytes) {}
  bool operator==(const PacedPacketInfo& o) const {
    return send_bitrate_bps == o.send_bitrate_bps && probe_cluster_id == o.probe_cluster_id &&
           probe_cluster_min_probes == o.probe_cluster_min_probes &&
           probe_cluster_min_bytes == o.probe_cluster_min_bytes;
  }
  // Equals the default of probe_cluster_id, so a default-constructed record marks an ordinary
  // packet.
  static constexpr int32_t kNotAProbe = -1;
  int32_t send_bitrate_bps = -1;
  int32_t probe_cluster_id = -1;
  int32_t probe_cluster_min_probes = -1;
  int32_t probe_cluster_min_bytes = -1;
};

// Times here are milliseconds with -1 for unknown, unlike the microseconds and infinities of the
// message structs. Go through NetworkPacketFeedbackFromPacketFeedback instead of copying the
// fields.
struct PacketFeedback {
  int64_t creation_time_ms = -1;
  int64_t arrival_time_ms = -1;  // -1: not received
  int64_t send_time_ms = -1;     // -1: not sent yet
  // Wraps to 0 after 65535; the conversion to SentPacketInfo takes long_sequence_number instead.
  uint16_t sequence_number = 0;
  int64_t long_sequence_number = 0;
  uint32_t payload_size = 0;
  uint16_t local_net_id = 0;
  uint16_t remote_net_id = 0;
  PacedPacketInfo pacing_info;
};

// Feedback order: arrival time, then send time, then sequence number.
struct PacketFeedbackComparator {
  bool operator()(const PacketFeedback& a, const PacketFeedback& b) const {
    // Packets not received carry -1 and so sort ahead of the received ones.
    if (a.arrival_time_ms != b.arrival_time_ms) return a.arrival_time_ms < b.arrival_time_ms;
    if (a.send_time_ms != b.send_time_ms) return a.send_time_ms < b.send_time_ms;
    return a.sequence_number < b.sequence_number;
  }
};

// An empty bound is distinct from a bound of zero. ConvertConstraints fills both, using 0 and plus
// infinity where there is no real limit.
struct TargetRateConstraints {
  int64_t at_time = kPlusInfinity;
  std::optional<int64_t> min_data_rate;
  std::optional<int64_t> max_data_rate;
};

// The optional fields let a sender leave a setting unstated, which differs from sending zero; the
// plain fields have no such state and carry their defaults.
struct StreamsConfig {
  int64_t at_time = kPlusInfinity;
  bool requests_alr_probing = false;
  bool use_goog_congestion_window = false;
  std::optional<double> pacing_factor;
  std::optional<int64_t> min_pacing_rate;
  std::optional<int64_t> max_padding_rate;
  std::optional<int64_t> max_total_allocated_bitrate;
  int32_t cwnd_ms = 0;
};

// starting_bandwidth is infinite until set, so test it with IsFinite before using it in
// arithmetic.
struct NetworkControllerConfig {
  TargetRateConstraints constraints;
  StreamsConfig stream_based_config;
  int64_t starting_bandwidth = kPlusInfinity;
};

struct NetworkAvailability {
  int64_t at_time = kPlusInfinity;
  bool network_available = false;
};

struct NetworkRouteChange {
  int64_t at_time = kPlusInfinity;
  TargetRateConstraints constraints;
  // Empty when the change brings no starting rate, so it needs no infinite marker.
  std::optional<int64_t> starting_rate;
};

struct ProcessInterval {
  int64_t at_time = kPlusInfinity;
  int64_t last_target_rate = 0;
};

// Both fields start infinite, so a report left unfilled can be told from one of zero bandwidth.
struct RemoteBitrateReport {
  int64_t receive_time = kPlusInfinity;
  int64_t bandwidth = kPlusInfinity;
};

struct RoundTripTimeUpdate {
  int64_t receive_time = kPlusInfinity;
  int64_t round_trip_time = kPlusInfinity;
  bool smoothed = false;
};

struct SentPacketInfo {
  int64_t send_time = kPlusInfinity;
  int64_t size = 0;
  PacedPacketInfo pacing_info;
  int64_t sequence_number = 0;
  int64_t data_in_flight = 0;
};

// The two counts cover a span and are not running totals, going by the start and end times sent
// with them.
struct TransportLossReport {
  int64_t receive_time = kPlusInfinity;
  int64_t start_time = kPlusInfinity;
  int64_t end_time = kPlusInfinity;
  int64_t packets_lost_delta = 0;
  int64_t packets_received_delta = 0;
};

// The two fields are independent: a packet can have a send record and an infinite receive time,
// which is how a lost one appears. Check both before taking a difference of times.
struct PacketResult {
  std::optional<SentPacketInfo> sent_packet;
  int64_t receive_time = kPlusInfinity;  // infinite: not received
};

struct TransportPacketsFeedback {
  int64_t feedback_time = kPlusInfinity;
  int64_t data_in_flight = 0;
  int64_t prior_in_flight = 0;
  std::vector<PacketResult> packet_feedbacks;
};

// Unfilled values are infinite, except the loss ratio, which starts at 0 and so cannot show that
// it is unknown.
struct NetworkEstimate {
  int64_t at_time = kPlusInfinity;
  int64_t bandwidth = kPlusInfinity;
  int64_t round_trip_time = kPlusInfinity;
  int64_t bwe_period = kPlusInfinity;
  float loss_rate_ratio = 0;
};

struct TargetTransferRate {
  int64_t at_time = kPlusInfinity;
  NetworkEstimate network_estimate;
  int64_t target_rate = 0;
};

// Expresses rates as amounts of data per time_window: a data_window of 12500 bytes over 1000000
// microseconds is 100000 bit/s. The two rates share time_window, so changing it alters both.
struct PacerConfig {
  int64_t at_time = kPlusInfinity;
  int64_t data_window = kPlusInfinity;
  int64_t time_window = kPlusInfinity;
  int64_t pad_window = 0;
  int64_t data_rate() const { return RateFromSize(data_window, time_window); }
  // While time_window is infinite or zero this is infinite even with a pad_window of 0; a finite,
  // nonzero window is needed for a padding rate of 0.
  int64_t pad_rate() const { return RateFromSize(pad_window, time_window); }
};

// Rate and duration together imply an amount: 1000000 bit/s for 15000 microseconds is 1875 bytes
// by SizeFromRate.
struct ProbeClusterConfig {
  int64_t at_time = kPlusInfinity;
  int64_t target_data_rate = 0;
  int64_t target_duration = 0;
  int32_t target_probe_count = 0;
};

// Each part may be absent on its own, and a default-constructed update carries no output at all.
// Test the optionals before reading them; an empty vector means no probe clusters.
struct NetworkControlUpdate {
  std::optional<int64_t> congestion_window;
  std::optional<PacerConfig> pacer_config;
  std::vector<ProbeClusterConfig> probe_cluster_configs;
  std::optional<TargetTransferRate> target_rate;
};

class NetworkControllerInterface {
 public:
  // Virtual because controllers are destroyed through the unique_ptr to this interface that the
  // factory returns.
  virtual ~NetworkControllerInterface() = default;
  virtual NetworkControlUpdate OnNetworkAvailability(NetworkAvailability msg) = 0;
  virtual NetworkControlUpdate OnNetworkRouteChange(NetworkRouteChange msg) = 0;
  virtual NetworkControlUpdate OnProcessInterval(ProcessInterval msg) = 0;
  virtual NetworkControlUpdate OnRemoteBitrateReport(RemoteBitrateReport msg) = 0;
  virtual NetworkControlUpdate OnRoundTripTimeUpdate(RoundTripTimeUpdate msg) = 0;
  virtual NetworkControlUpdate OnSentPacket(SentPacketInfo msg) = 0;
  virtual NetworkControlUpdate OnStreamsConfig(StreamsConfig msg) = 0;
  virtual NetworkControlUpdate OnTargetRateConstraints(TargetRateConstraints msg,
                                                       std::optional<int64_t> starting_rate) = 0;
  virtual NetworkControlUpdate OnPacketLossRate(float loss_rate, int64_t time_ms) = 0;
  virtual NetworkControlUpdate OnTransportLossReport(TransportLossReport msg) = 0;
  virtual NetworkControlUpdate OnTransportPacketsFeedback(TransportPacketsFeedback msg) = 0;
  virtual void SetNewLossControl(bool enable) = 0;
};

class NetworkControllerFactoryInterface {
 public:
  virtual ~NetworkControllerFactoryInterface() = default;
  // The caller owns the controller returned.
  virtual std::unique_ptr<NetworkControllerInterface> Create(NetworkControllerConfig config) = 0;
  // Microseconds; infinite means no periodic processing.
  virtual int64_t GetProcessInterval() const = 0;
};

// Rate bounds from (min_bitrate_bps, max_bitrate_bps): min = max(min, 0), max infinite when ≤ 0.
TargetRateConstraints ConvertConstraints(int32_t min_bitrate_bps, int32_t max_bitrate_bps, int64_t now_ms);
PacketResult NetworkPacketFeedbackFromPacketFeedback(const PacketFeedback& pf);
std::vector<PacketResult> PacketResultsFromPacketFeedbackVector(const std::vector<PacketFeedback>& v);

class RtcEventLog;  // never given in this system

namespace cc {

// Holds only the settings shared by the controllers it builds; both are const, so they cannot
// change between calls to Create.
class GoogCcNetworkControllerFactory : public NetworkControllerFactoryInterface {
 public:
  // Without loss_based_control the controllers built ignore SetNewLossControl and give the bandwidth
  // estimation neither the acknowledged bitrate nor the loss statistics of transport feedback.
  explicit GoogCcNetworkControllerFactory(RtcEventLog* event_log = nullptr, bool loss_based_control = true)
      : event_log_(event_log), loss_based_control_(loss_based_control) {}
  std::unique_ptr<NetworkControllerInterface> Create(NetworkControllerConfig config) override;
  // 50 ms, in the microseconds the interface asks for.
  int64_t GetProcessInterval() const override { return 50000; }

 private:
  // Kept as a raw pointer and never deleted here, so whoever supplies it remains its owner.
  RtcEventLog* const event_log_;
  const bool loss_based_control_;
};

}  // namespace cc
}  // namespace webrtc
