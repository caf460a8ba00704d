/*
 * Carries the RTP and RTCP of an audio session between a webrtc RTP module, a receiver and the
 * owner's callback. Incoming packets are parsed, filtered by the callback, counted and given to
 * the receiver, which returns the payload through OnReceivedPayloadData. Outgoing frames enter the
 * module and come back as packets through SendRtp. Receiver reports arrive through an observer and
 * become the stored summary. Network estimates and Process both drive adaptFrameTime, which
 * proposes a bitrate and a frame length. Payload types registered for receiving also supply the
 * sample rates that turn jitter into milliseconds, so they have to be registered before traffic
 * flows.
 */
#include "rora/media_session/audio_rtp_rtcp.h"

#include <algorithm>
#include <cstring>

#include "platform/media/rtp_fragmentation_header.h"
#include "platform/rtp/rtcp_feedback.h"
#include "rora/common/rtc_log.h"
#include "rora/common/stage_trace.h"
#include "rora/common/utils.h"
#include "rora/ycommon/clock.h"
#include "rora/common/limited_log.h"

namespace rora {

// Receiver reports about our stream: the summary and the extended highest sequence number of
// every reported source.
class AudioRtpRtcp::ReportObserver : public webrtc::RtcpBandwidthObserver {
 public:
  explicit ReportObserver(AudioRtpRtcp* session) : session_(session) {}
  void OnReceivedEstimatedBitrate(uint32_t) override {}
  void OnReceivedRtcpReceiverReport(const webrtc::ReportBlockList& blocks, int64_t rttMs,
                                    int64_t) override {
    // An empty block list is dropped, so the summary stored from the last report with blocks
    // stays.
    if (blocks.empty()) return;
    for (const auto& block : blocks) highest_[block.sourceSSRC] = block.extendedHighSeqNum;
    session_->onReceiverReport(blocks, rttMs);
  }

 private:
  AudioRtpRtcp* const session_;
  std::map<uint32_t, uint32_t> highest_;
};

// The module's configuration points at receiveStatistics_, reportObserver_ and rttObserver_, so
// these have to exist before module_ is created and outlive it. The session passes itself as the
// transport, which is how packets made by the module reach SendRtp and SendRtcp.
AudioRtpRtcp::AudioRtpRtcp(const Config& config)
    : processThread_(config.processThread),
      clock_(config.clock ? config.clock : webrtc::Clock::GetRealTimeClock()),
      congestionController_(config.congestionController),
      callType_(config.callType),
      syncStatistician_(config.syncStatistician),
      receiveStatistics_(webrtc::ReceiveStatistics::Create(clock_)),
      reportObserver_(std::make_unique<ReportObserver>(this)),
      statisticsProxy_(std::make_unique<StatisticsProxy>()),
      payloadRegistry_(webrtc::RTPPayloadStrategy::CreateStrategy(true)),
      headerParser_(webrtc::RtpHeaderParser::Create()),
      rttObserver_(std::make_unique<RttStatsAdapter>(&callStats_)) {
  // The last argument asks for timing callbacks; it is null without a sync statistician, as
  // OnRtpTiming and OnPacketTiming would have nowhere to pass their values.
  receiver_.reset(webrtc::RtpReceiver::CreateAudioReceiver(clock_, this, this, this, &payloadRegistry_,
                                                           syncStatistician_ ? this : nullptr));
  receiveStatistics_->RegisterRtcpStatisticsCallback(statisticsProxy_.get());
  receiveStatistics_->SetMaxReorderingThreshold(50);

  webrtc::RtpRtcp::Configuration moduleConfig;
  moduleConfig.audio = true;
  moduleConfig.clock = clock_;
  moduleConfig.receive_statistics = receiveStatistics_.get();
  moduleConfig.outgoing_transport = this;
  moduleConfig.bandwidth_callback = reportObserver_.get();
  moduleConfig.rtt_stats = rttObserver_.get();
  moduleConfig.audio_messages = this;
  moduleConfig.always_layered_history = config.alwaysLayeredHistory;
  if (congestionController_) {
    // The session's set-up gives the controller its RTT statistics, although the controller's own
    // description has its callers register none: the session's step decides, and the controller's
    // estimators see the session's RTTs.
    congestionController_->RegisterCallStats(&callStats_);
    moduleConfig.transport_feedback_callback = congestionController_->GetTransportFeedbackObserver();
    moduleConfig.transport_sequence_number_allocator = congestionController_->packet_router();
    moduleConfig.paced_sender = congestionController_->pacer();
  }
  module_.reset(webrtc::RtpRtcp::CreateRtpRtcp(moduleConfig));
  module_->SetRTCPStatus(webrtc::kRtcpCompound);
  module_->SetSendingStatus(true);
  module_->SetSendingMediaStatus(true);
  // Keeps up to 600 sent packets, so that a NACK from the far end can be answered with a
  // retransmission.
  module_->SetStorePacketsStatus(true, 600);

  if (processThread_) {
    // Once registered, Process() can run on that thread while OnNetworkChanged comes from another,
    // which is why adaptFrameTime works under a lock.
    processThread_->RegisterModule(module_.get());
    processThread_->RegisterModule(this);
  }
  if (congestionController_) {
    RORA_LOG("AudioRtpRtcp Register Transport Sequence Number !");
    // The same id, 5, is registered for parsing and for sending. The far end has to use it as
    // well, since an RTP packet carries only the number of an extension, not its name.
    headerParser_->RegisterRtpHeaderExtension(webrtc::kRtpExtensionTransportSequenceNumber, 5);
    module_->RegisterSendRtpHeaderExtension(webrtc::kRtpExtensionTransportSequenceNumber, 5);
    congestionController_->packet_router()->AddRtpModule(module_.get(), false);
    moduleStartMs_ = currentTimeMs();
  }
  // Call types 1 and 2 also turn on the last argument of Parse in incomingRtpPacket, so the two
  // tests have to change together.
  if (callType_ == 1 || callType_ == 2) {
    RORA_LOG("AudioRtpRtcp Register Rapid Sync !");
    headerParser_->RegisterRtpHeaderExtension(webrtc::kRtpExtensionRapidSync, 13);
    module_->RegisterSendRtpHeaderExtensionWithInterval(webrtc::kRtpExtensionRapidSync, 13, 0);
  }
  char name[webrtc::kRtpPayloadNameSize] = "telephone-event";
  module_->RegisterSendPayload(name, kTelephoneEventPayloadType, 8000, 1, 0);
  RORA_LOG("Create AudioRtpRtcp: _callType=%d", callType_);
}

// The process thread and the packet router hold raw pointers to the module, so both let go of it
// before it is deleted. The module in turn goes before the statistics and observers it was
// configured with, which are destroyed after this body.
AudioRtpRtcp::~AudioRtpRtcp() {
  if (processThread_) {
    processThread_->DeRegisterModule(this);
    processThread_->DeRegisterModule(module_.get());
  }
  if (congestionController_) {
    congestionController_->packet_router()->RemoveRtpModule(module_.get());
    congestionController_->DeregisterCallStats(&callStats_);
  }
  module_.reset();
  receiver_.reset();
}

int AudioRtpRtcp::setLocalSsrc(uint32_t ssrc) {
  if (!module_) return 0;
  module_->SetSSRC(ssrc);
  rtc::CritScope cs(&ssrcLock_);
  // This copy is what onReceiverReport uses to pick the report blocks about our own stream.
  localSsrc_ = ssrc;
  return 0;
}

void AudioRtpRtcp::setRemoteSsrc(uint32_t ssrc) {
  rtc::CritScope cs(&ssrcLock_);
  if (module_) module_->SetRemoteSSRC(ssrc);
  remoteSsrc_ = ssrc;
  RORA_LOG("Remote ssrc:%u, local ssrc:%u", ssrc, localSsrc_);
}

uint32_t AudioRtpRtcp::remoteSsrc() const {
  rtc::CritScope cs(&ssrcLock_);
  return remoteSsrc_;
}

// Registers the codec for sending and also returns true when there is no module. A first refusal
// leads to one replacement of the payload type and one more try, so only a second refusal counts
// as a failure.
bool AudioRtpRtcp::registerSendPayload(const webrtc::CodecInst& codec) {
  if (!module_) return true;
  RORA_LOG("Log payloadType: %s, %d", "registerSendPayload", codec.rate);
  const auto registerCodec = [&] {
    return module_->RegisterSendPayload(codec.plname, static_cast<int8_t>(codec.pltype), codec.plfreq,
                                        codec.channels, codec.rate);
  };
  int32_t result = registerCodec();
  if (result != 0) {
    // The type is held with other settings (a new bitrate after the call's codec was agreed, another name):
    // the new settings replace them.
    module_->DeRegisterSendPayload(static_cast<int8_t>(codec.pltype));
    result = registerCodec();
  }
  if (result != 0) {
    RORA_LOG("Fail to register send payload for rtp_rtcp module:%d", result);
    return false;
  }
  return true;
}

// Each codec goes into the registry, where incomingRtpPacket looks up its rate and channels by
// payload type, and into the receiver. The loop stops at the first refusal, and the codecs before
// it stay registered.
bool AudioRtpRtcp::registerReceivePayloads(const std::vector<webrtc::CodecInst>& codecs) {
  for (const auto& codec : codecs) {
    bool created = false;
    int32_t result = payloadRegistry_.RegisterReceivePayload(
        codec.plname, static_cast<int8_t>(codec.pltype), codec.plfreq, codec.channels, codec.rate, &created);
    if (result != 0) {
      RORA_LOG("Fail to register receive payload for rtp payload registry:%d", result);
      return false;
    }
    result = receiver_->RegisterReceivePayload(codec.plname, static_cast<int8_t>(codec.pltype), codec.plfreq,
                                               codec.channels, codec.rate);
    if (result != 0) {
      RORA_LOG("Fail to register send payload for rtp receiver:%d", result);
      return false;
    }
  }
  return true;
}

// The minimum and start values become the low and high thresholds of adaptFrameTime, which
// multiplies them by 1000 to compare them with bits per second.
void AudioRtpRtcp::setAudioBitrates(int minKbps, int startKbps, int maxKbps) {
  rtc::CritScope cs(&adaptLock_);
  minKbps_ = minKbps;
  startKbps_ = startKbps;
  maxKbps_ = maxKbps;
}

// Sets the upper limit for the proposals of adaptFrameTime, not the frame time in use. An invalid
// value changes nothing.
bool AudioRtpRtcp::setFrameTimeMs(int ms) {
  if (!isValidAudioFrameTime(ms)) return false;
  rtc::CritScope cs(&adaptLock_);
  maxFrameTimeMs_ = ms;
  return true;
}

// Passing false does nothing, so it does not take back a header that was registered before.
void AudioRtpRtcp::enableAudioLevelHeader(bool on) {
  if (!on) return;
  RORA_LOG("AudioRtpRtcp Register AudioLevel Header !");
  headerParser_->RegisterRtpHeaderExtension(webrtc::kRtpExtensionAudioLevel, 2);
  if (module_) module_->RegisterSendRtpHeaderExtension(webrtc::kRtpExtensionAudioLevel, 2);
}

// Counts distinct packets and follows the highest sequence number across the 16-bit wrap.
// recentSeen_ marks the numbers held in the ring recentSeqs_, so one bit test finds a duplicate,
// which leaves the counters alone. When the ring is full, the oldest number loses its mark before
// its place is reused; otherwise the same number would pass for a duplicate after the next wrap.
void AudioRtpRtcp::trackSequenceNumber(uint16_t seq) {
  rtc::CritScope cs(&trackerLock_);
  if (trackerStart_) {
    trackerStart_ = false;
    baseSeq_ = highestSeq_ = seq;
    wraps_ = 0;
    distinctReceived_ = 0;
    recentSeen_.reset();
    recentCount_ = recentNext_ = 0;
  }
  if (recentSeen_.test(seq)) return;
  if (recentCount_ == recentSeqs_.size())
    recentSeen_.reset(recentSeqs_[recentNext_]);
  else
    ++recentCount_;
  recentSeqs_[recentNext_] = seq;
  recentSeen_.set(seq);
  recentNext_ = (recentNext_ + 1) % recentSeqs_.size();
  ++distinctReceived_;
  // A small number after one near the top is a wrap: highest 65535 followed by 2 gives one more
  // wrap and a highest number of 2.
  if (seq < 255 && highestSeq_ > 65280) {
    ++wraps_;
    highestSeq_ = seq;
  } else if (seq > highestSeq_ && seq - highestSeq_ < 0x3000) {
    // Only a step ahead of less than 0x3000 (12288) gets here. After the wrap to 2, a late 65530
    // would be 65528 ahead, so it does not pull the highest number back up.
    highestSeq_ = seq;
  }
}

uint32_t AudioRtpRtcp::extendedHighestSequence() const {
  rtc::CritScope cs(&trackerLock_);
  // One wrap and a highest number of 2 give 65536 + 2 = 65538; 0 is returned until a packet has
  // been tracked.
  return trackerStart_ ? 0 : (uint32_t{wraps_} << 16) + highestSeq_;
}

int AudioRtpRtcp::lostPackets() const {
  rtc::CritScope cs(&trackerLock_);
  // With base 65534 and highest 1 after one wrap, 65536 + 1 - 65534 + 1 = 4 packets are expected,
  // so 3 distinct arrivals mean 1 lost. A missing packet that arrives late counts as distinct and
  // lowers the loss again.
  const int64_t expected = int64_t{wraps_} * 65536 + highestSeq_ - baseSeq_ + 1;
  return static_cast<int>(expected - distinctReceived_);
}

// Returns the playing time of a packet, or 0 when it cannot be told. Payload types 0 and 8 are
// G.711 with one byte per sample, so 160 bytes at 8000 Hz are 160 samples or 20 ms. For 16000 Hz
// mono and 48000 Hz stereo the sample count is read from the Opus packet: 960 samples at 48000 Hz
// are 20 ms.
int AudioRtpRtcp::packetDurationMs(int payloadType, int sampleRate, size_t channels,
                                   const uint8_t* payload, size_t length) const {
  int samples = -1;
  if (sampleRate == 8000 && channels == 1 && (payloadType == 0 || payloadType == 8) && length % 80 == 0) {
    samples = static_cast<int>(length);
  } else if ((sampleRate == 16000 && channels == 1) || (sampleRate == 48000 && channels == 2)) {
    samples = webrtc::OpusPacketSamples(payload, length, sampleRate);
  }
  if (samples < 1 || sampleRate <= 0) return 0;
  return static_cast<int>(int64_t{samples} * 1000 / sampleRate);
}

// The order of the steps decides what a dropped packet leaves behind. One refused by the callback
// touches no counter, while one with an unknown payload type has already been counted by
// trackSequenceNumber. headerOut is filled as soon as parsing succeeds, even if the result is
// false in the end.
bool AudioRtpRtcp::incomingRtpPacket(const YRTPPacket* packet, int64_t arrivalUs, webrtc::RTPHeader* headerOut) {
  if (!packet) return false;
  const uint8_t* data = packet->payload;
  // A negative length becomes 0 instead of wrapping to a huge size_t.
  const size_t length = packet->payloadLength > 0 ? static_cast<size_t>(packet->payloadLength) : 0;
  webrtc::RTPHeader header;
  if (!headerParser_->Parse(data, length, &header, callType_ == 1 || callType_ == 2)) {
    uint64_t unlogged = 0;
    if (parseFailureLog_.note(currentTimeMs(), unlogged))
      RORA_LOG("Fail to parse RTP header:%s%s", packet->toString().c_str(),
               RefusalLog::unloggedSuffix(unlogged).c_str());
    return false;
  }
  const uint32_t senderSsrc = header.originalSsrc != 0 ? header.originalSsrc : header.ssrc;
  if (headerOut) *headerOut = header;
  if (AudioRtpRtcpCallback* callback = callback_.load()) {
    if (!callback->acceptAudioSsrc(senderSsrc)) return false;
    if (!callback->acceptAudioPacket(senderSsrc, header.voiceActivity)) return false;
  }
  trackSequenceNumber(header.sequenceNumber);
  markStage("audio_received", header.timestamp);

  const webrtc::Payload* record = payloadRegistry_.PayloadRecord(static_cast<int8_t>(header.payloadType));
  if (!record) return false;
  const int sampleRate = static_cast<int>(record->typeSpecific.Audio.frequency);
  const size_t channels = record->typeSpecific.Audio.channels;
  receiveSampleRate_ = sampleRate;
  receiveChannels_ = static_cast<int>(channels);
  const bool opusLayout = (sampleRate == 16000 && channels == 1) || (sampleRate == 48000 && channels == 2);
  if (opusLayout) {
    // Packs rate and channels into one number: 160001 for 16000 Hz mono, 480002 for 48000 Hz
    // stereo. 0 means that no such packet has come yet, so the first one is not reported as a
    // change. Packets in other formats leave the value as it is.
    const int layout = sampleRate * 10 + static_cast<int>(channels);
    const bool changed = receivedLayout_ != 0 && receivedLayout_ != layout;
    receivedLayout_ = layout;
    if (changed)
      if (AudioRtpRtcpCallback* callback = callback_.load()) callback->onReceivedAudioFormatChanged();
  }

  if (congestionController_) {
    // -1 means that no arrival time was given, and the clock is read instead. Otherwise
    // microseconds are rounded to the nearest millisecond: 1499 gives 1 and 1500 gives 2.
    const int64_t arrivalMs = arrivalUs == -1 ? clock_->TimeInMilliseconds() : (arrivalUs + 500) / 1000;
    if (auto* estimator = congestionController_->GetRemoteBitrateEstimator(true))
      estimator->IncomingPacket(arrivalMs, length - header.headerLength, header, 0);
  }

  webrtc::StreamStatistician* statistician = receiveStatistics_->GetStatistician(header.StreamSsrc());
  // Has to be asked before IncomingPacket below updates the statistics, or the packet would be
  // compared with itself. A stream's first packet has no statistician yet, so it is passed on as
  // neither in order nor retransmitted.
  const bool inOrder = statistician && statistician->IsPacketInOrder(header.sequenceNumber);
  bool retransmitted = false;
  if (statistician && !inOrder) {
    int64_t minRtt = 0;
    // The smallest round-trip time helps to tell a retransmission from a packet that was merely
    // reordered on the way.
    module_->RTT(receiver_->SSRC(), nullptr, nullptr, &minRtt, nullptr);
    retransmitted = statistician->IsRetransmitOfOldPacket(header, minRtt);
  }
  receiveStatistics_->IncomingPacket(header, length, retransmitted);
  payloadRegistry_.SetIncomingPayloadType(header);

  const uint8_t* payload = data + header.headerLength;
  const size_t payloadLength = length - header.headerLength;
  AudioRtpRtcpCallback* callback = callback_.load();
  // Filler packets are not announced to the owner here, but they still go to the receiver below.
  if (callback && header.payloadType != kFillerPayloadType) {
    // The sign carries the voice flag: a level of 30 is passed as 30 with voice and as -30
    // without.
    const int level = header.voiceActivity ? header.audioLevel : -static_cast<int>(header.audioLevel);
    callback->onIncomingAudioPacket(senderSsrc, level,
                                     packetDurationMs(header.payloadType, sampleRate, channels, payload, payloadLength),
                                     sampleRate, packet->msgType == kYRTPDirect, packet->sourceAddress,
                                     header.sequenceNumber);
  }
  return receiver_->IncomingRtpPacket(header, payload, payloadLength, record->typeSpecific, inOrder);
}

int AudioRtpRtcp::incomingRtcpPacket(const uint8_t* data, size_t length) {
  if (!module_) return 0;
  // The reports' round-trip times change only here (reports and byes); a folded session's repair
  // wait reads the largest for every packet.
  std::lock_guard<std::mutex> lock(senderRttLock_);
  // The lock covers both steps, so the stored maximum matches the packet just handled. rtt() reads
  // that maximum without taking the lock.
  const int result = module_->IncomingRtcpPacket(data, length);
  largestSenderRtt_.store(largestReportSenderRtt(*module_));
  return result;
}

// Remembers the format being sent, reports Opus packets that carry FEC and hands the frame to the
// module. The rate kept here is what onReceiverReport converts jitter with. The lookup uses the
// receive registry, so a payload type not found there is still sent, but leaves the remembered
// format unchanged and reports no FEC.
void AudioRtpRtcp::sendAudioFrame(webrtc::FrameType frameType, int8_t payloadType, uint32_t timestamp,
                                  const uint8_t* payload, size_t size,
                                  const webrtc::RTPFragmentationHeader* fragmentation) {
  if (!module_) return;
  if (const webrtc::Payload* record = payloadRegistry_.PayloadRecord(payloadType)) {
    const int rate = static_cast<int>(record->typeSpecific.Audio.frequency);
    const int channels = static_cast<int>(record->typeSpecific.Audio.channels);
    sendSampleRate_ = rate;
    sendChannels_ = channels;
    const bool opusLayout = (rate == 16000 && channels == 1) || (rate == 48000 && channels == 2);
    AudioRtpRtcpCallback* callback = callback_.load();
    if (opusLayout && callback && webrtc::OpusPacketHasFec(payload, size)) callback->onSendingFec(size);
  }
  module_->SendOutgoingData(frameType, payloadType, timestamp, -1, payload, size, fragmentation, nullptr);
}

bool AudioRtpRtcp::sendNack(const uint16_t* sequenceNumbers, uint16_t count, int ssrc, size_t* bytes) {
  if (!module_) return false;
  // A group session receives every partner under the folded SSRC: the request has to name the
  // stream that lost the packets, or no sender recognises it as its own.
  const uint32_t stream = static_cast<uint32_t>(ssrc);
  // The named form needs a nonzero SSRC other than the remote one and a list that can be copied.
  // In all other cases the module's plain NACK is used, which goes to the remote SSRC set on the
  // module.
  const bool named = stream != 0 && stream != remoteSsrc() && sequenceNumbers && count > 0;
  const int32_t result =
      named ? module_->SendNACKLists({{stream, std::vector<uint16_t>(sequenceNumbers, sequenceNumbers + count)}})
            : module_->SendNACK(sequenceNumbers, count);
  if (result == -1) {
    RORA_LOG("Fail to send audio NACK request");
    return false;
  }
  // The send calls give back no size, so a separate item is filled with the same numbers just to
  // measure the NACK block.
  if (bytes) {
    webrtc::rtcp::Nack item;
    item.SetPacketIds(sequenceNumbers, count);
    *bytes = item.BlockLength();
  }
  return true;
}

// Returns 0 without a module. The stored maximum is used only when the module has no figure for
// the remote SSRC and that SSRC is the folded one.
int64_t AudioRtpRtcp::rtt() const {
  if (!module_) return 0;
  int64_t value = 0;
  const uint32_t remote = remoteSsrc();
  // A folded session hears the reports of every partner: a repair waits for the slowest of them.
  if (module_->RTT(remote, &value, nullptr, nullptr, nullptr) != 0 && remote == webrtc::kFoldedSsrc)
    value = largestSenderRtt_.load();
  return value;
}

int64_t AudioRtpRtcp::receivedNackPackets() const {
  if (!module_) return 0;
  webrtc::RtcpPacketTypeCounter received;
  module_->GetRtcpPacketTypeCounters(nullptr, &received);
  return received.nack_packets;
}

bool AudioRtpRtcp::hasCsrc(uint32_t ssrc) const {
  std::lock_guard<std::mutex> lock(csrcLock_);
  return std::find(csrcs_.begin(), csrcs_.end(), ssrc) != csrcs_.end();
}

void AudioRtpRtcp::addCsrc(uint32_t ssrc) {
  std::lock_guard<std::mutex> lock(csrcLock_);
  if (std::find(csrcs_.begin(), csrcs_.end(), ssrc) == csrcs_.end()) csrcs_.push_back(ssrc);
}

RtcpReportSummary AudioRtpRtcp::lastReport() const {
  rtc::CritScope cs(&reportLock_);
  return report_;
}

// Keeps the report in two forms: lastReport() later gives jitter in milliseconds, while the
// callback gets it in RTP timestamp units. At 48000 Hz perMs is 48, so a jitter of 480 is stored
// as 10. With no usable send rate it is stored as 0, which avoids a division by zero.
void AudioRtpRtcp::onReceiverReport(const webrtc::ReportBlockList& blocks, int64_t rttMs) {
  // On a folded receive path the reports about our stream come from every partner.
  const uint32_t from = remoteSsrc() == webrtc::kFoldedSsrc ? 0 : remoteSsrc();
  const RtcpReportSummary summary = summarizeReport(blocks, localSsrc_, from, rttMs);
  RtcpReportSummary stored = summary;
  const int perMs = sendSampleRate_ / 1000;
  stored.jitter = perMs > 0 ? summary.jitter / perMs : 0;
  {
    rtc::CritScope cs(&reportLock_);
    report_ = stored;
  }
  // Called after the lock is released, so a slow owner does not hold up lastReport() on another
  // thread.
  if (AudioRtpRtcpCallback* callback = callback_.load()) callback->onRtcpReport(remoteSsrc(), summary);
}

// Either output may be null. The figures have three sources: the counters that follow each packet,
// the statistician's last RTCP figures, and the module's round-trip times. A source that has
// nothing yet leaves its fields at their defaults, and the result is still true.
bool AudioRtpRtcp::receiveStatistics(RtcpReportSummary* summary, StreamStats* stats) {
  if (summary) *summary = lastReport();
  if (!stats) return true;
  *stats = StreamStats();
  webrtc::StreamStatistician* statistician = receiveStatistics_->GetStatistician(remoteSsrc());
  // The counters and the newest sequence number follow every packet: the call's per-second link
  // rating takes their growth. The statistician's own figures are those of its last report, and
  // there are none before the first one.
  if (statistician) {
    statistician->GetDataCounters(&stats->bytesReceived, &stats->packetsReceived);
    stats->extendedHighestSequenceNumber = extendedHighestSequence();
  }
  webrtc::RtcpStatistics rtcp;
  if (statistician && statistician->GetStatistics(&rtcp, false)) {
    const int rate = receiveSampleRate_;
    // Timestamp units become milliseconds: 960 at 48000 Hz are 20. The product is made in 64 bits,
    // because a large jitter times 1000 would overflow 32.
    stats->jitterMs = rate > 0 ? static_cast<uint32_t>(uint64_t{rtcp.jitter} * 1000 / rate) : 0;
    StatisticsProxy::Entry entry;
    if (statisticsProxy_->first(&entry)) {
      stats->cumulativeLost = entry.last.cumulative_lost;
      stats->maxJitterMs = rate > 0 ? static_cast<uint32_t>(uint64_t{entry.maxJitter} * 1000 / rate) : 0;
      // While no packet has been counted, the largest 8-bit loss fraction, 255, is given instead
      // of the recorded one.
      stats->fractionLost = stats->packetsReceived == 0 ? 255 : entry.last.fraction_lost;
      stats->maxFractionLost = entry.maxFractionLost;
    }
  }
  if (module_)
    module_->RTT(remoteSsrc(), &stats->rttMs, &stats->avgRttMs, &stats->minRttMs, &stats->maxRttMs);
  return true;
}

// Gives one entry for each active stream, where receiveStatistics looks at the remote SSRC alone.
// Without a callback or a map it returns false, but the summary has been filled by then.
bool AudioRtpRtcp::groupReceiveStatistics(std::map<uint32_t, StreamStats>* perSsrc, RtcpReportSummary* summary) {
  if (perSsrc) perSsrc->clear();
  if (summary) *summary = lastReport();
  if (!callback_ || !perSsrc) return false;
  const int rate = receiveSampleRate_;
  for (const auto& kv : receiveStatistics_->GetActiveStatisticians()) {
    if (!kv.second) continue;
    // The packet counters count from the first packet; the RTCP figures once a report was made.
    webrtc::RtcpStatistics rtcp;
    // A stream without a report gets default figures rather than being skipped, so its packet and
    // byte counters still reach the map.
    if (!kv.second->GetStatistics(&rtcp, false)) rtcp = webrtc::RtcpStatistics();
    StreamStats stats;
    stats.jitterMs = rate > 0 ? static_cast<uint32_t>(uint64_t{rtcp.jitter} * 1000 / rate) : 0;
    StatisticsProxy::Entry entry;
    if (statisticsProxy_->takeMaxima(kv.first, &entry)) {
      stats.fractionLost = entry.last.fraction_lost;
      stats.cumulativeLost = entry.last.cumulative_lost;
      stats.maxJitterMs = rate > 0 ? static_cast<uint32_t>(uint64_t{entry.maxJitter} * 1000 / rate) : 0;
      stats.maxFractionLost = entry.maxFractionLost;
    }
    stats.extendedHighestSequenceNumber = rtcp.extended_max_sequence_number;
    kv.second->GetDataCounters(&stats.bytesReceived, &stats.packetsReceived);
    (*perSsrc)[kv.first] = stats;
  }
  return true;
}

// The module's way out to the network. It returns true even without a callback, so the module
// takes the packet as sent. In send-side mode the packet id goes to the congestion controller
// after the packet was handed over, so that later transport feedback can be matched to it.
bool AudioRtpRtcp::SendRtp(const uint8_t* packet, size_t length, const webrtc::PacketOptions& options) {
  AudioRtpRtcpCallback* callback = callback_.load();
  if (!callback) return true;
  callback->onSendRtp(packet, length, options.is_retransmit);
  uint32_t timestamp = 0;
  bool marker = false;
  if (stageTraceEnabled() && rtpTimestampOf(packet, length, &timestamp, &marker)) markStage("audio_sent", timestamp);
  if (congestionController_ && congestionController_->IsSendSideMode())
    congestionController_->OnSentPacketId(options.packet_id);
  return true;
}

bool AudioRtpRtcp::SendRtcp(const uint8_t* packet, size_t length) {
  if (AudioRtpRtcpCallback* callback = callback_.load()) callback->onSendRtcp(packet, length);
  return true;
}

// The last step of the path begun in incomingRtpPacket. Without a callback or a header the payload
// is dropped and 0 is returned all the same. FEC is reported before the payload, so the owner
// hears of it first.
int32_t AudioRtpRtcp::OnReceivedPayloadData(const uint8_t* payload, size_t size,
                                            const webrtc::WebRtcRTPHeader* header) {
  AudioRtpRtcpCallback* callback = callback_.load();
  if (!callback || !header) return 0;
  if (const webrtc::Payload* record = payloadRegistry_.PayloadRecord(static_cast<int8_t>(header->header.payloadType))) {
    const int rate = static_cast<int>(record->typeSpecific.Audio.frequency);
    const int channels = static_cast<int>(record->typeSpecific.Audio.channels);
    const bool opusLayout = (rate == 16000 && channels == 1) || (rate == 48000 && channels == 2);
    if (opusLayout && webrtc::OpusPacketHasFec(payload, size)) callback->onReceivedFec(header->header.ssrc, size);
  }
  callback->onReceivedAudioPayload(payload, size, *header);
  return 0;
}

bool AudioRtpRtcp::OnRecoveredPacket(const uint8_t*, size_t length) {
  RORA_LOG_LIMITED("On recovered packet:%d", static_cast<int>(length));
  return false;
}

void AudioRtpRtcp::OnIncomingCSRCChanged(uint32_t csrc, bool) {
  RORA_LOG_LIMITED("AudioRtpRtcp::OnIncomingCSRCChanged, CSRC:%u", csrc);
}

void AudioRtpRtcp::OnPlayTelephoneEvent(uint8_t event, uint16_t lengthMs, uint8_t volume) {
  RORA_LOG("AudioRtpRtcp::OnPlayTelephoneEvent, event:%d, lengthMs:%d, volume:%d", event, lengthMs, volume);
}

void AudioRtpRtcp::OnRtpTiming(uint32_t ssrc, uint32_t rtpTimestamp, int64_t receiveTimeMs) {
  if (syncStatistician_) syncStatistician_->updateRtpTiming(ssrc, rtpTimestamp, receiveTimeMs);
}

void AudioRtpRtcp::OnPacketTiming(uint32_t ssrc, uint32_t senderNtpSeconds, uint32_t senderNtpFraction,
                                  uint32_t rtpTimestamp, uint32_t arrivalNtpSeconds, uint32_t arrivalNtpFraction) {
  if (syncStatistician_)
    syncStatistician_->updatePacketTiming(ssrc, senderNtpSeconds, senderNtpFraction, rtpTimestamp,
                                          arrivalNtpSeconds, arrivalNtpFraction);
}

void AudioRtpRtcp::OnNetworkChanged(uint32_t bitrateBps, uint8_t, int64_t) {
  // Stored before adapting, so the new target is judged in this very call; later Process calls go
  // on using it.
  targetBitrate_ = bitrateBps;
  adaptFrameTime();
}

void AudioRtpRtcp::Process() { adaptFrameTime(); }

// Proposes a frame time from the target bitrate and the fill of the congestion window. Longer
// frames spend fewer bits on packet headers, so congestion lengthens them and recovery shortens
// them. The first call with a nonzero target only notes the time, and nothing is reported until
// 3000 ms have passed since then.
void AudioRtpRtcp::adaptFrameTime() {
  const uint32_t bitrate = targetBitrate_;
  if (bitrate == 0) return;
  uint32_t reportBitrate;
  int reportFrameTime;
  {
    rtc::CritScope cs(&adaptLock_);
    const int64_t now = currentTimeMs();
    if (adaptReferenceMs_ == -1) {
      adaptReferenceMs_ = now;
      return;
    }
    if (now - adaptReferenceMs_ < 3000) return;

    // Without a controller the ratio is 0, so the bitrate alone decides.
    const double ratio = congestionController_ ? congestionController_->GetCongestionWindowFillRatio() : 0.0;
    const int64_t low = int64_t{minKbps_} * 1000;
    const int64_t high = int64_t{startKbps_} * 1000;
    const int current = currentFrameTimeMs_;
    int proposal = -1;
    // A target at or under the minimum together with a full window proposes the longest frame
    // without waiting. One of these signs alone only keeps the congestion timer running. Recovery
    // needs both a target at the start bitrate or above and a window at most 0.75 full; anything
    // in between leaves both timers as they are.
    if (bitrate <= low && ratio >= 1) {
      proposal = maxFrameTimeMs_;
      congestionTimer_.setRunning(true);
      recoveryTimer_.stop();
    } else if (bitrate <= low || ratio >= 1) {
      congestionTimer_.setRunning(true);
      recoveryTimer_.stop();
    } else if (bitrate >= high && ratio <= 0.75) {
      congestionTimer_.stop();
      recoveryTimer_.setRunning(true);
    }
    if (proposal < 0) {
      if (congestionTimer_.isRunning() && congestionTimer_.hasElapsed(500)) {
        // Below 60 ms the step is 20 ms, cut off at the limit: 40 gives 60. From 60 on it goes
        // straight to the limit, so 60 gives 120 if that is the limit.
        proposal = std::min(maxFrameTimeMs_, current < 60 ? current + 20 : maxFrameTimeMs_);
        congestionTimer_.stop();
      } else if (recoveryTimer_.isRunning() && recoveryTimer_.hasElapsed(5000)) {
        // 120 drops to 60, 60 to 40, 40 to 20, and 20 stays. The wait of 5000 ms is ten times the
        // one for congestion, which keeps the frame time from swinging back and forth.
        proposal = current > 60 ? 60 : std::max(20, current - 20);
        recoveryTimer_.stop();
      } else {
        proposal = current;
      }
    }
    // 0 tells the callback that nothing changed, for the frame time here and for the bitrate
    // below. With adaptFrameTime_ off the timers still run, but no frame time is reported.
    reportFrameTime = (!adaptFrameTime_ || proposal == current) ? 0 : proposal;
    if (reportFrameTime != 0)
      RORA_LOG("audio frame time %d -> %d ms: target %u bps (low %lld, high %lld), window fill %.2f", current,
               reportFrameTime, bitrate, static_cast<long long>(low), static_cast<long long>(high), ratio);
    reportBitrate = bitrate == lastReportedBitrate_ ? 0 : bitrate;
    lastReportedBitrate_ = bitrate;
  }
  // Called outside adaptLock_, so the owner's work does not block setFrameTimeMs or
  // setAudioBitrates. The call is made even when both values are 0, so the owner has to accept
  // that.
  if (AudioRtpRtcpCallback* callback = callback_.load()) callback->onAudioRateChange(reportBitrate, reportFrameTime);
}

}  // namespace rora
