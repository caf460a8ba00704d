/*
 * Buffers incoming video packets and hands out encoded frames when they are due for decoding. A
 * one-to-one call uses a single jitter buffer and timing, while a group call keeps a pair per
 * layer, indexed by spatial * 3 + temporal. InsertPacketGC sorts packets into the layer buffers
 * and follows the target layer they announce; FrameForDecodingGC reads the current layer, or in
 * MCU calls joins the spatial layers up to it. A layer switch is finished from either side, when
 * the current layer has run dry or after a timeout. layer_crit_ guards the current and target
 * layer, crit_ the table of held frames.
 */
#include "rora/webrtc/modules/video_coding/receiver.h"

#include <algorithm>
#include <cstdlib>

#include "platform/rtc/logging.h"
#include "rora/common/stage_trace.h"

namespace webrtc {

namespace {

// The casts make the indexes print as numbers; a uint8_t sent to a stream would come out as a
// character.
std::ostream& operator<<(std::ostream& os, const LayerId& layer) {
  return os << static_cast<int>(layer.spatial) << "/" << static_cast<int>(layer.temporal);
}

// Reduces the jitter buffer's result to a module code. A packet that came too late is reported as
// success, since late arrival is normal on a network and calls for no action by the caller.
int32_t MapInsertResult(VCMFrameBufferEnum ret) {
  // The two special results are tested before the sign, so that neither can end up as a general
  // jitter buffer error.
  if (ret == kOldPacket) return VCM_OK;
  if (ret == kFlushIndicator) return VCM_FLUSH_INDICATOR;
  if (ret < 0) return VCM_JITTER_BUFFER_ERROR;
  return VCM_OK;
}

}  // namespace

VCMReceiver::VCMReceiver(VCMTiming* timing, const Clock* clock, EventFactory* event_factory, CallType call_type)
    : clock_(clock),
      jitter_buffer_(clock, std::unique_ptr<rtc::Event>(event_factory ? event_factory->CreateEvent()
                                                                      : new rtc::Event(false, false))),
      timing_(timing),
      render_wait_event_(event_factory ? event_factory->CreateEvent() : new rtc::Event(false, false)),
      call_type_(call_type) {
  // Group calls get a running buffer and a timing of their own for every layer index up front, so
  // InsertPacketGC can use a layer without creating it first.
  if (group()) {
    for (int i = 0; i < kNumLayerIndexes; ++i) {
      layer_jitter_buffers_[i] =
          std::make_shared<VCMJitterBuffer>(clock, std::unique_ptr<rtc::Event>(event_factory_.CreateEvent()));
      layer_jitter_buffers_[i]->Start();
      layer_timings_[i] = std::make_shared<VCMTiming>(clock);
    }
  }
  // Starts the single buffer of a one-to-one call. The layer buffers already run at this point and
  // are only flushed.
  Reset();
  RTC_LOG(LS_INFO) << "Create VCMReceiver: _callType=" << static_cast<int>(call_type);
}

VCMReceiver::~VCMReceiver() { render_wait_event_->Set(); }

// Starts buffers that are stopped and flushes those that run. In a group call the single
// jitter_buffer_ is left alone, because packets go to the layer buffers instead.
void VCMReceiver::Reset() {
  RTC_LOG(LS_INFO) << "RESET JITER BUFFER";
  rtc::CritScope cs(&crit_);
  if (!group()) {
    if (!jitter_buffer_.Running())
      jitter_buffer_.Start();
    else
      jitter_buffer_.Flush();
    return;
  }
  // crit_ is taken before layer_crit_ here. Code that nested the two the other way round could
  // deadlock with a reset.
  rtc::CritScope layer_cs(&layer_crit_);
  for (auto& jb : layer_jitter_buffers_) {
    if (!jb) continue;
    if (!jb->Running())
      jb->Start();
    else
      jb->Flush();
  }
  // With current and target equal again, no layer switch is pending after a reset.
  target_ = LayerId();
  current_ = LayerId();
  target_switch_timestamp_ = 0;
  held_frames_.clear();
}

void VCMReceiver::UpdateRtt(int64_t rtt_ms) {
  ForEachActiveBuffer([rtt_ms](VCMJitterBuffer& jb) { jb.UpdateRtt(rtt_ms); });
}

int32_t VCMReceiver::InsertPacket(const VCMPacket& packet, uint16_t /*frame_width*/, uint16_t /*frame_height*/,
                                  bool* progressed) {
  bool retransmitted = false;
  // The buffer's progress counter is compared before and after the insert, so the caller learns
  // whether the packet moved the buffer on, not merely that it was accepted.
  const uint64_t before = jitter_buffer_.Progress();
  const VCMFrameBufferEnum ret = jitter_buffer_.InsertPacket(packet, &retransmitted);
  if (progressed) *progressed = jitter_buffer_.Progress() != before;
  const int32_t mapped = MapInsertResult(ret);
  if (ret < 0) return mapped;
  if (ret == kCompleteSession) rora::markStage("complete", packet.timestamp);
  // Only frames completed by a first transmission feed the timing. A resent packet arrives late
  // because of the resend, and its arrival time would distort the delay estimate.
  if (ret == kCompleteSession && !retransmitted)
    timing_->IncomingTimestamp(packet.timestamp, clock_->TimeInMilliseconds());
  return VCM_OK;
}

// Returns true when the packet is to be dropped, and otherwise may move the target layer. The
// caller holds layer_crit_.
bool VCMReceiver::UpdateNextTargetQuality(const VCMPacket& packet, const LayerId& own, const LayerId& announced) {
  // A repaired packet names no target, so it is judged by its own layer alone. With current 1/0
  // (index 3), a packet of layer 1/2 (index 5) is dropped and one of 0/2 (index 2) is kept.
  if (packet.layer.allLayers) return current_.index() < own.index();
  // The target moves only with a key frame, because decoding of a new layer can't start from a
  // delta frame. The timestamp test lets one key frame change the target once, however many
  // packets it has.
  if (packet.frameType == kVideoFrameKey && packet.timestamp != target_switch_timestamp_ && announced != target_) {
    RTC_LOG(LS_INFO) << "**** UPDATE RECEIVING NEXT TARGET QUALITY: "
                     << "old S/T= " << target_ << ", new S/T= " << announced;
    target_ = announced;
    target_switch_timestamp_ = packet.timestamp;
    // If the newest frame seen on the current layer has been decoded, nothing is left to drain and
    // the switch happens at once. Otherwise FrameForDecodingGC or the timeout completes it later.
    if (last_decoded_timestamp_ == newest_current_timestamp_) {
      RTC_LOG(LS_INFO) << "**** UPDATE RECEIVING CURRENT TARGET QUALITY (CURRENT EMPTY WHEN INSERTING): "
                       << "old S/T= " << current_ << ", new S/T= " << target_;
      SwitchToTargetQuality();
    }
  }
  return false;
}

// Notes the newest frame of the current layer and forces a switch that has been pending too long,
// for example because the last frame of the old layer never became decodable. The caller holds
// layer_crit_.
void VCMReceiver::CheckTargetTimeout(const VCMPacket& packet, const LayerId& announced) {
  if (announced == current_) {
    // Zero means that no frame of the current layer has been noted yet.
    if (newest_current_timestamp_ == 0 || IsNewerTimestamp(packet.timestamp, newest_current_timestamp_))
      newest_current_timestamp_ = packet.timestamp;
  }
  if (current_ != target_) {
    // The unsigned difference stays right across the timestamp wrap but is huge for an older
    // packet: 87000 against a switch at 90000 gives 4294964296. The IsNewerTimestamp test keeps
    // such a late packet from forcing the switch.
    const uint32_t diff = packet.timestamp - target_switch_timestamp_;
    if (IsNewerTimestamp(packet.timestamp, target_switch_timestamp_) && diff >= kTargetTimeoutTicks) {
      RTC_LOG(LS_INFO) << "**** UPDATE RECEIVING CURRENT TARGET QUALITY (TIMEOUT): diff=" << diff
                       << ", ts=" << packet.timestamp << ", old S/T= " << current_ << ", new S/T= " << target_;
      SwitchToTargetQuality();
    }
  }
}

// Empties a layer and leaves it running, ready for new packets. An existing buffer is flushed in
// place, not replaced, so a thread that fetched its pointer before the switch still works on the
// layer's live buffer.
void VCMReceiver::ResetLayer(int index) {
  if (!layer_jitter_buffers_[index])
    layer_jitter_buffers_[index] =
        std::make_shared<VCMJitterBuffer>(clock_, std::unique_ptr<rtc::Event>(event_factory_.CreateEvent()));
  if (!layer_timings_[index]) layer_timings_[index] = std::make_shared<VCMTiming>(clock_);
  if (layer_jitter_buffers_[index]->Running())
    layer_jitter_buffers_[index]->Flush();
  else
    layer_jitter_buffers_[index]->Start();
  layer_timings_[index]->Reset();
  // A reset timing keeps the layers' minimum playout delay.
  layer_timings_[index]->set_min_playout_delay(static_cast<uint32_t>(layer_min_playout_delay_ms_));
}

// Tells whether a layer feeds the decoder. With current 2/1 an MCU call reads 0/1, 1/1 and 2/1
// (indexes 1, 4 and 7), an SFU call only index 7. The caller holds layer_crit_.
bool VCMReceiver::IsReadLayer(int spatial, int temporal) const {
  return call_type_ == MCU ? (spatial <= current_.spatial && temporal == current_.temporal)
                           : spatial * 3 + temporal == current_.index();
}

void VCMReceiver::SwitchToTargetQuality() {
  if (current_ == target_) return;
  // Must precede the loop, since IsReadLayer judges by current_. The layers of the new quality
  // keep their packets, among them the key frame that announced the switch; the rest are cleared
  // of stale data.
  current_ = target_;
  for (int s = 0; s <= kMaxSpatialIndex; ++s) {
    for (int t = 0; t <= kMaxTemporalIndex; ++t) {
      if (!IsReadLayer(s, t)) ResetLayer(s * 3 + t);
    }
  }
}

// Files a group call packet under its layer and keeps the layer switch moving. `progressed`
// becomes true when a layer being decoded advanced or the current layer changed, which are the
// cases that give the decoder work.
int32_t VCMReceiver::InsertPacketGC(const VCMPacket& packet, bool* progressed) {
  if (progressed) *progressed = false;
  if (!group()) {
    RTC_LOG(LS_ERROR) << "InsertPacketGC invalid callType, expected=SFU, actual=ONE_VS_ONE or MCU";
    return -1;
  }
  const SfuLayerInfo& info = packet.layer;
  LayerId own{info.spatialIdx, info.temporalIdx};
  // The announced target is kept inside the layer table.
  LayerId announced{static_cast<uint8_t>(std::min<int>(info.targetSpatialIdx, kMaxSpatialIndex)),
                    static_cast<uint8_t>(std::min<int>(info.targetTemporalIdx, kMaxTemporalIndex))};
  LayerId current_before;
  {
    rtc::CritScope layer_cs(&layer_crit_);
    // Remembered so that a switch made anywhere in this call, by the key frame or by the timeout,
    // can be reported through `progressed`.
    current_before = current_;
    const bool drop = UpdateNextTargetQuality(packet, own, announced);
    if (progressed) *progressed = current_ != current_before;
    if (drop) return VCM_OK;
  }
  // The spatial index goes into the table index below and would run past the table if it were not
  // checked. The target was updated before this test, so a packet dropped here may still have
  // announced one.
  if (info.spatialIdx > kMaxSpatialIndex || info.targetTemporalIdx > kMaxTemporalIndex) {
    RTC_LOG(LS_WARNING) << "Drop packet of layer S/T= " << static_cast<int>(info.spatialIdx) << "/"
                        << static_cast<int>(info.targetTemporalIdx) << ", seq=" << packet.seqNum
                        << ": layer index out of range";
    return VCM_OK;
  }
  // A copy is needed because the sequence number and perhaps the target are rewritten, while the
  // caller's packet stays as it was.
  VCMPacket layer_packet = packet;
  // A packet carries one sequence number per temporal target. The buffer finds gaps by these
  // numbers, so it must get the one counted for the target it serves.
  layer_packet.seqNum = info.layerSeqNums[announced.temporal];
  if (info.allLayers) {
    // A repaired packet announces no target (its nibble 15 reads as spatial index 5). A frame
    // that starts with one takes the layer being decoded as its target: the MCU assembly could
    // never reach index 5, and the layered decoder has no decoder for it.
    layer_packet.layer.targetSpatialIdx = current_before.spatial;
    layer_packet.layer.targetTemporalIdx = current_before.temporal;
  }
  // The target's temporal index selects the buffer, not the packet's own. A packet of layer 1/0
  // sent for temporal target 2 goes to index 1 * 3 + 2 = 5, where everything needed for that
  // target comes together.
  const int index = info.spatialIdx * 3 + announced.temporal;
  std::shared_ptr<VCMJitterBuffer> jb;
  std::shared_ptr<VCMTiming> timing;
  bool read = false;
  {
    // The pointers are copied under the lock and the insert runs without it, so a slow insert
    // doesn't hold up readers of the current layer.
    rtc::CritScope layer_cs(&layer_crit_);
    jb = layer_jitter_buffers_[index];
    timing = layer_timings_[index];
    read = IsReadLayer(info.spatialIdx, announced.temporal);
  }
  bool retransmitted = false;
  const uint64_t before = jb->Progress();
  const VCMFrameBufferEnum ret = jb->InsertPacket(layer_packet, &retransmitted);
  // Only the layers being decoded give the decoder work, and a switch to other layers.
  if (progressed && read && jb->Progress() != before) *progressed = true;
  if (ret < 0) return MapInsertResult(ret);
  if (ret == kCompleteSession) rora::markStage("complete", packet.timestamp);
  if (ret == kCompleteSession && !retransmitted)
    timing->IncomingTimestamp(packet.timestamp, clock_->TimeInMilliseconds());
  // Repaired packets announce no target and so take no part in the timeout check.
  if (!info.allLayers) {
    rtc::CritScope layer_cs(&layer_crit_);
    CheckTargetTimeout(packet, announced);
  }
  if (progressed && !*progressed) {
    rtc::CritScope layer_cs(&layer_crit_);
    *progressed = current_ != current_before;
  }
  return VCM_OK;
}

// Takes the next frame from one buffer, or returns null and reports in `due_ms` why:
// kWaitForPackets for an empty buffer, a clock time for a frame that is still early, kDueUnknown
// otherwise. The caller must release the frame to the same buffer.
VCMEncodedFrame* VCMReceiver::TakeFrame(VCMJitterBuffer& jb, VCMTiming& timing, int64_t start_ms,
                                        uint16_t max_wait_time_ms, bool prefer_late_decoding,
                                        int64_t* render_time_ms, int64_t* due_ms) {
  *due_ms = kDueUnknown;
  uint32_t timestamp = 0;
  // Waits for a complete frame first, and only when none comes settles for one that may lack
  // packets.
  if (!jb.NextCompleteTimestamp(max_wait_time_ms, &timestamp) && !jb.NextMaybeIncompleteTimestamp(&timestamp)) {
    if (jb.FrameCount() == 0) *due_ms = kWaitForPackets;
    return nullptr;
  }
  // The fresh jitter estimate goes in first, because the delay and render time worked out next
  // build on it.
  timing.SetJitterDelay(jb.EstimatedJitterMs());
  const int64_t now_ms = clock_->TimeInMilliseconds();
  timing.UpdateCurrentDelay(timestamp);
  const int64_t render = timing.RenderTimeMs(timestamp, now_ms);
  bool timing_error = false;
  if (render < 0) {
    timing_error = true;
  } else if (std::abs(render - now_ms) > max_video_delay_ms_) {
    RTC_LOG(LS_WARNING) << "A frame about to be decoded is out of the configured "
                        << "delay bounds (" << std::abs(render - now_ms) << " > " << max_video_delay_ms_
                        << "). Resetting the video jitter buffer.";
    timing_error = true;
  } else if (static_cast<int>(timing.TargetVideoDelay()) > max_video_delay_ms_) {
    RTC_LOG(LS_WARNING) << "The video target delay has grown larger than " << max_video_delay_ms_
                        << " ms. Resetting jitter buffer.";
    timing_error = true;
  }
  // Bad timing would spoil the following frames as well, so the buffer and the timing start over
  // together instead of just this frame being skipped.
  if (timing_error) {
    jb.Flush();
    timing.Reset();
    return nullptr;
  }
  if (prefer_late_decoding) {
    // Holds an early frame back within the caller's time limit. With a limit of 50 ms and 20 ms
    // spent, 30 are left: a frame due in 25 ms is waited for and returned, while one due in 45 ms
    // uses up the 30 and yields null.
    const int64_t spent = clock_->TimeInMilliseconds() - start_ms;
    const uint16_t allowed = static_cast<uint16_t>(std::max<int64_t>(0, max_wait_time_ms - spent));
    const int64_t checked_ms = clock_->TimeInMilliseconds();
    const int32_t wait = std::max<int32_t>(0, timing.MaxWaitingTime(render, checked_ms));
    if (allowed < wait) {
      render_wait_event_->Wait(allowed);
      *due_ms = checked_ms + wait;
      return nullptr;
    }
    if (wait > 0) render_wait_event_->Wait(wait);
  }
  // Extracted only after the wait, so packets arriving meanwhile can still complete the frame. It
  // may also have left the buffer by then, hence the null check.
  VCMEncodedFrame* frame = jb.ExtractAndSetDecode(timestamp);
  if (!frame) return nullptr;
  frame->SetRenderTime(render);
  // An incomplete frame gave the timing no sample on insertion, since that happens on completion.
  // Its last packet's arrival time is supplied here, again unless the packet was resent.
  if (!frame->Complete()) {
    bool retransmitted = false;
    const int64_t last_packet = jb.LastPacketTime(frame, &retransmitted);
    if (last_packet >= 0 && !retransmitted) timing.IncomingTimestamp(timestamp, last_packet);
  }
  *render_time_ms = render;
  return frame;
}

// Serves one-to-one calls. The frame still belongs to the jitter buffer and has to go back through
// ReleaseFrame; `next_render_time_ms` is left untouched when there is no frame.
VCMEncodedFrame* VCMReceiver::FrameForDecoding(uint16_t max_wait_time_ms, int64_t& next_render_time_ms,
                                               bool prefer_late_decoding) {
  const int64_t start = clock_->TimeInMilliseconds();
  int64_t render = 0;
  int64_t due = kDueUnknown;
  VCMEncodedFrame* frame =
      TakeFrame(jitter_buffer_, *timing_, start, max_wait_time_ms, prefer_late_decoding, &render, &due);
  next_due_ms_.store(due);
  if (frame) next_render_time_ms = render;
  return frame;
}

// A negative due value is not a time and is passed on unchanged. Otherwise the time left is
// returned, at least 0: due at 1045 and asked at 1030, the answer is 15.
int64_t VCMReceiver::NextDecodeWaitMs(int64_t now_ms) const {
  const int64_t due = next_due_ms_.load();
  return due < 0 ? due : std::max<int64_t>(0, due - now_ms);
}

void VCMReceiver::ReleaseFrame(VCMEncodedFrame* frame) { jitter_buffer_.ReleaseFrame(frame); }

std::shared_ptr<VCMEncodedFrame> VCMReceiver::FrameSfu(uint16_t max_wait_time_ms, int64_t& next_render_time_ms,
                                                       bool prefer_late_decoding) {
  const int64_t start = clock_->TimeInMilliseconds();
  std::shared_ptr<VCMJitterBuffer> jb;
  std::shared_ptr<VCMTiming> timing;
  {
    rtc::CritScope layer_cs(&layer_crit_);
    jb = layer_jitter_buffers_[current_.index()];
    timing = layer_timings_[current_.index()];
  }
  int64_t render = 0;
  int64_t due = kDueUnknown;
  VCMEncodedFrame* frame = TakeFrame(*jb, *timing, start, max_wait_time_ms, prefer_late_decoding, &render, &due);
  next_due_ms_.store(due);
  if (!frame) return nullptr;
  // The caller gets a copy, so the buffer's own frame can be released straight away. The copy is
  // held by timestamp until ReleaseFramesBefore passes it or a reset clears the table.
  auto copy = std::make_shared<VCMEncodedFrame>(*frame);
  jb->ReleaseFrame(frame);
  {
    rtc::CritScope cs(&crit_);
    held_frames_[copy->TimeStamp()] = copy;
  }
  next_render_time_ms = render;
  return copy;
}

// Builds one frame from the spatial layers, which sit in separate buffers. Layers are gathered by
// timestamp in held_frames_, so a frame left partial by one call can be completed by a later one.
std::shared_ptr<VCMEncodedFrame> VCMReceiver::FrameMcu(uint16_t max_wait_time_ms, int64_t& next_render_time_ms,
                                                       bool prefer_late_decoding) {
  // The layers of one frame come from several buffers: no single due time is known.
  next_due_ms_.store(kDueUnknown);
  LayerId current;
  {
    rtc::CritScope layer_cs(&layer_crit_);
    current = current_;
  }
  for (int s = 0; s <= current.spatial; ++s) {
    const int index = s * 3 + current.temporal;
    std::shared_ptr<VCMJitterBuffer> jb;
    std::shared_ptr<VCMTiming> timing;
    {
      rtc::CritScope layer_cs(&layer_crit_);
      jb = layer_jitter_buffers_[index];
      timing = layer_timings_[index];
    }
    // The time limit starts anew for every layer: with three layers and a limit of 30 ms, a call
    // can take about 90 ms.
    const int64_t start = clock_->TimeInMilliseconds();
    int64_t render = 0;
    int64_t due = kDueUnknown;
    VCMEncodedFrame* layer_frame =
        TakeFrame(*jb, *timing, start, max_wait_time_ms, prefer_late_decoding, &render, &due);
    if (!layer_frame) continue;
    std::shared_ptr<VCMEncodedFrame> held;
    VCMEncodedFrame::AddLayerResult added;
    {
      rtc::CritScope cs(&crit_);
      auto it = held_frames_.find(layer_frame->TimeStamp());
      if (it == held_frames_.end())
        it = held_frames_.emplace(layer_frame->TimeStamp(), std::make_shared<VCMEncodedFrame>(*layer_frame)).first;
      // This reference keeps the frame alive even if trimming removes its table entry just below.
      held = it->second;
      added = held->AddLayer(*layer_frame, s);
      // Nothing frees a partial frame until a later one is decoded: while the upper layers stay
      // away the table would grow by a frame copy per frame.
      TrimHeldFrames();
    }
    jb->ReleaseFrame(layer_frame);
    if (added == VCMEncodedFrame::kLayerComplete) {
      next_render_time_ms = render;
      return held;
    }
  }
  return nullptr;
}

std::shared_ptr<VCMEncodedFrame> VCMReceiver::FrameForDecodingGC(uint16_t max_wait_time_ms,
                                                                 int64_t& next_render_time_ms,
                                                                 bool prefer_late_decoding) {
  if (!group()) {
    RTC_LOG(LS_ERROR) << "FrameForDecodingGC call invalid for 1-1 call !!!!";
    return nullptr;
  }
  std::shared_ptr<VCMEncodedFrame> frame = call_type_ == MCU
                                               ? FrameMcu(max_wait_time_ms, next_render_time_ms, prefer_late_decoding)
                                               : FrameSfu(max_wait_time_ms, next_render_time_ms, prefer_late_decoding);
  if (!frame) return nullptr;
  rtc::CritScope layer_cs(&layer_crit_);
  last_decoded_timestamp_ = frame->TimeStamp();
  // The frame just decoded was the newest of the current layer, so it has run dry and the pending
  // switch can take place without losing a frame that was still waiting.
  if (current_ != target_ && frame->TimeStamp() == newest_current_timestamp_) {
    RTC_LOG(LS_INFO) << "**** UPDATE RECEIVING CURRENT TARGET QUALITY (CURRENT EMPTY WHEN DECODING): "
                     << ", ts=" << frame->TimeStamp() << "old S/T= " << current_ << ", new S/T= " << target_;
    SwitchToTargetQuality();
  }
  return frame;
}

// Drops the oldest frames beyond the limit. The caller holds crit_.
void VCMReceiver::TrimHeldFrames() {
  while (held_frames_.size() > kMaxHeldFrames) {
    auto oldest = held_frames_.begin();
    // Age is judged in RTP order, as key order fails across the wrap: 500 is newer than
    // 4294967000, by 796 ticks. Hence the search through the whole table.
    for (auto it = held_frames_.begin(); it != held_frames_.end(); ++it)
      if (IsNewerTimestamp(oldest->first, it->first)) oldest = it;
    held_frames_.erase(oldest);
  }
}

void VCMReceiver::ReleaseFramesBefore(uint32_t timestamp) {
  // Older in RTP order, across the timestamp wrap: a plain unsigned comparison would keep every
  // frame held before a wrap for good.
  rtc::CritScope cs(&crit_);
  for (auto it = held_frames_.begin(); it != held_frames_.end();) {
    // The frame with exactly this timestamp is kept.
    if (IsNewerTimestamp(timestamp, it->first))
      it = held_frames_.erase(it);
    else
      ++it;
  }
}

void VCMReceiver::ReceiveStatistics(uint32_t* bitrate, uint32_t* framerate) {
  unsigned int fr = 0, br = 0;
  jitter_buffer_.IncomingRateStatistics(&fr, &br);
  *bitrate = br;
  *framerate = fr;
}

void VCMReceiver::SetNackMode(VCMNackMode nack_mode, int64_t low_rtt_nack_threshold_ms,
                              int64_t high_rtt_nack_threshold_ms) {
  rtc::CritScope cs(&crit_);
  // Set in group calls too, although packets don't go to this buffer there, because NackMode reads
  // the mode back from it.
  jitter_buffer_.SetNackMode(nack_mode, low_rtt_nack_threshold_ms, high_rtt_nack_threshold_ms);
  if (!group()) return;
  for (auto& jb : layer_jitter_buffers_)
    if (jb) jb->SetNackMode(nack_mode, low_rtt_nack_threshold_ms, high_rtt_nack_threshold_ms);
}

void VCMReceiver::SetNackSettings(size_t max_nack_list_size, int max_packet_age_to_nack, int max_incomplete_time_ms) {
  ForEachActiveBuffer([&](VCMJitterBuffer& jb) {
    jb.SetNackSettings(max_nack_list_size, max_packet_age_to_nack, max_incomplete_time_ms);
  });
}

VCMNackMode VCMReceiver::NackMode() const {
  rtc::CritScope cs(&crit_);
  return jitter_buffer_.nack_mode();
}

std::vector<uint16_t> VCMReceiver::NackList(bool* request_key_frame) {
  return jitter_buffer_.GetNackList(request_key_frame);
}

// Collects missing packets for the current and the target layer, so the target's losses are
// repaired before the switch. With current 0/0 and target 1/2, indexes 0, 2, 3 and 5 are asked and
// the other lists come back empty.
void VCMReceiver::NackListGC(LayerNackLists* lists, bool* request_key_frame, int* total_count) {
  *total_count = 0;
  *request_key_frame = false;
  LayerId current, target;
  {
    rtc::CritScope layer_cs(&layer_crit_);
    current = current_;
    target = target_;
  }
  const int max_spatial = std::max(current.spatial, target.spatial);
  for (int i = 0; i < kNumLayerIndexes; ++i) {
    layer_nack_lists_[i].clear();
    // An index without a buffer is skipped and its entry in `lists` is not written; in a
    // one-to-one call this holds for all of them.
    if (!layer_jitter_buffers_[i]) continue;
    const int s = i / 3, t = i % 3;
    if ((t == current.temporal || t == target.temporal) && s <= max_spatial) {
      bool key = false;
      layer_nack_lists_[i] = layer_jitter_buffers_[i]->GetNackList(&key);
      // One layer asking for a key frame is enough to request it for the stream.
      if (key) *request_key_frame = true;
    }
    *total_count += static_cast<int>(layer_nack_lists_[i].size());
    (*lists)[i] = layer_nack_lists_[i];
  }
}

void VCMReceiver::SetDecodeErrorMode(VCMDecodeErrorMode decode_error_mode) {
  ForEachActiveBuffer([decode_error_mode](VCMJitterBuffer& jb) { jb.SetDecodeErrorMode(decode_error_mode); });
}

void VCMReceiver::SetMaxJitterEstimateMs(int max_jitter_ms) {
  ForEachActiveBuffer([max_jitter_ms](VCMJitterBuffer& jb) { jb.SetMaxJitterEstimate(max_jitter_ms); });
}

// Returns -1 and changes nothing for a delay outside 0 to kMaxReceiverDelayMs.
int VCMReceiver::SetMinReceiverDelay(int desired_delay_ms) {
  rtc::CritScope cs(&crit_);
  if (desired_delay_ms < 0 || desired_delay_ms > kMaxReceiverDelayMs) return -1;
  // The bound grows with the requested delay; otherwise TakeFrame could take the delay asked for
  // as a timing error and flush the buffer.
  max_video_delay_ms_ = desired_delay_ms + kMaxReceiverDelayMs;
  if (!group()) {
    timing_->set_min_playout_delay(static_cast<uint32_t>(desired_delay_ms));
    return 0;
  }
  // Kept so that ResetLayer can give it back to a timing it has reset.
  layer_min_playout_delay_ms_ = desired_delay_ms;
  for (auto& timing : layer_timings_)
    if (timing) timing->set_min_playout_delay(static_cast<uint32_t>(desired_delay_ms));
  return 0;
}

// Unlike SetMinReceiverDelay, this leaves the bound on the video delay as it is.
int VCMReceiver::SetLayerMinPlayoutDelay(int ms) {
  rtc::CritScope cs(&crit_);
  layer_min_playout_delay_ms_ = ms;
  if (!group()) return 0;
  for (auto& timing : layer_timings_)
    if (timing) timing->set_min_playout_delay(static_cast<uint32_t>(std::max(0, ms)));
  return 0;
}

int VCMReceiver::SetLayerRenderDelay(int ms) {
  if (!group()) return 0;
  rtc::CritScope cs(&crit_);
  for (auto& timing : layer_timings_)
    if (timing) timing->set_render_delay(static_cast<uint32_t>(std::max(0, ms)));
  return 0;
}

// The call names no layer, so the render time goes to all layer timings, including those not being
// decoded.
void VCMReceiver::UpdateLayerCurrentDelay(int64_t render_time_ms, int64_t now_ms) {
  if (!group()) return;
  rtc::CritScope cs(&crit_);
  for (auto& timing : layer_timings_)
    if (timing) timing->UpdateCurrentDelay(render_time_ms, now_ms);
}

uint32_t VCMReceiver::TargetVideoDelayMs() const {
  if (!group()) return timing_->TargetVideoDelay();
  rtc::CritScope layer_cs(&layer_crit_);
  // In an MCU call this is the timing of the highest spatial layer being read.
  return layer_timings_[current_.index()]->TargetVideoDelay();
}

int VCMReceiver::RenderBufferSizeMs() {
  const int64_t now_ms = clock_->TimeInMilliseconds();
  if (!group()) {
    uint32_t start = 0, end = 0;
    jitter_buffer_.RenderBufferSize(&start, &end);
    // Equal timestamps mean there is no span to measure, so the size is 0.
    if (start == end) return 0;
    timing_->SetJitterDelay(jitter_buffer_.EstimatedJitterMs());
    // The size is the distance between the render times of the last and first buffered frame:
    // timestamps 90000 and 99000 on the 90 kHz video clock lie about 100 ms apart.
    return static_cast<int>(timing_->RenderTimeMs(end, now_ms) - timing_->RenderTimeMs(start, now_ms));
  }
  LayerId current = currentLayer();
  int largest = 0;
  for (int s = 0; s < current.spatial; ++s) {
    const int index = s * 3 + current.temporal;
    uint32_t start = 0, end = 0;
    layer_jitter_buffers_[index]->RenderBufferSize(&start, &end);
    if (start == end) continue;
    layer_timings_[index]->SetJitterDelay(layer_jitter_buffers_[index]->EstimatedJitterMs());
    const int span = static_cast<int>(layer_timings_[index]->RenderTimeMs(end, now_ms) -
                                      layer_timings_[index]->RenderTimeMs(start, now_ms));
    largest = std::max(largest, span);
  }
  return largest;
}

int VCMReceiver::DecodeQueueSize() {
  if (!group()) return static_cast<int>(jitter_buffer_.ReadyFrameCount());
  const LayerId current = currentLayer();
  if (call_type_ != MCU) return static_cast<int>(layer_jitter_buffers_[current.index()]->ReadyFrameCount());
  // The layers of one frame wait in different buffers, so the longest queue counts and not the
  // sum: 4, 4 and 3 ready frames make 4, not 11.
  size_t largest = 0;
  for (int s = 0; s <= current.spatial; ++s)
    largest = std::max(largest, layer_jitter_buffers_[s * 3 + current.temporal]->ReadyFrameCount());
  return static_cast<int>(largest);
}

void VCMReceiver::RegisterStatsCallback(VCMReceiveStatisticsCallback* callback) {
  ForEachActiveBuffer([callback](VCMJitterBuffer& jb) { jb.RegisterStatsCallback(callback); });
}

LayerId VCMReceiver::currentLayer() const {
  rtc::CritScope layer_cs(&layer_crit_);
  return current_;
}

LayerId VCMReceiver::targetLayer() const {
  rtc::CritScope layer_cs(&layer_crit_);
  return target_;
}

size_t VCMReceiver::heldFrameCount() const {
  rtc::CritScope cs(&crit_);
  return held_frames_.size();
}

int VCMReceiver::maxVideoDelayMs() const {
  rtc::CritScope cs(&crit_);
  return max_video_delay_ms_;
}

// The pointer stays owned by the receiver. It is null for an index outside the table and in
// one-to-one calls, which create no layer buffers.
VCMJitterBuffer* VCMReceiver::layerJitterBuffer(int index) const {
  if (index < 0 || index >= kNumLayerIndexes) return nullptr;
  return layer_jitter_buffers_[index].get();
}

VCMTiming* VCMReceiver::layerTiming(int index) const {
  if (index < 0 || index >= kNumLayerIndexes) return nullptr;
  return layer_timings_[index].get();
}

}  // namespace webrtc
