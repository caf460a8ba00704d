// Audio device: the record and playout paths, NACK, file input and recording, the second
// record source, and the level and activity checks.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/rtc/logging.h"
#include "rora/audio_engine/audio_device.h"
#include "rora/common/rtc_log.h"
#include "rora/common/stage_trace.h"
#include "rora/ycommon/clock.h"

namespace rora {

namespace {

// Adds the time from its construction to its destruction to the engine-wide encode time.
class EncodeTimer {
 public:
  EncodeTimer() : startUs_(currentTimeUs()) {}
  ~EncodeTimer() { addEncodeTime(static_cast<int64_t>(currentTimeUs() - startUs_)); }

 private:
  const uint64_t startUs_;
};

constexpr size_t kMaxBlockSamples = 1920;  // 3,840 bytes of 16-bit samples
}

// ------------------------------------------------------------------ record path

int32_t AudioDevice::RecordedDataIsAvailable(const void* data, size_t samplesPerChannel, size_t bytesPerSample,
                                             size_t channels, uint32_t sampleRate, uint32_t totalDelayMs,
                                             int32_t clockDrift, uint32_t micLevel, bool keyPressed,
                                             uint32_t& newMicLevel, int32_t moduleId) {
  // Blocks are 16-bit and at most 3,840 bytes; anything else is not a block of ours.
  if (!data || bytesPerSample != 2 * channels || channels < 1 || channels > 2 ||
      samplesPerChannel * channels > kMaxBlockSamples)
    return -1;
  // bytesPerSample counts one sample of all channels together: 2 for mono, 4 for stereo. The copy
  // is needed because the steps below rewrite the samples, while the caller's buffer is const.
  int16_t block[kMaxBlockSamples * 2];
  size_t spc = samplesPerChannel, ch = channels;
  uint32_t rate = sampleRate;
  std::memcpy(block, data, spc * ch * sizeof(int16_t));
  // Any module id other than the second module's counts as the primary microphone. Only primary
  // blocks are replaced by file audio and scaled.
  const bool primary = moduleId != secondModuleId();
  // The flag is read here without engineLock_, so readFileBlock tests it again under the lock.
  // When it can't supply audio it returns with the block unchanged, and the microphone's samples
  // go on.
  if (primary && recordFromFile_) readFileBlock(block, spc, ch, rate);
  // Restarted for each accepted block from either module, before any mute or hold test. A muted
  // device that still delivers blocks therefore counts as active in isRecordNotActiveFor.
  recordActivity_.start();
  ++recordBlocks_;
  if (primary) {
    // Multiplication first: an integer scale / 255 would mute every scale below 255.
    int scale = micScale_;
    // 255 is unity gain and skips the loop. At scale 128 a sample of 10000 becomes 10000 * 128 /
    // 255 = 5019.
    if (scale != 255)
      for (size_t i = 0; i < spc * ch; ++i) block[i] = static_cast<int16_t>(block[i] * scale / 255);
  } else {
    // A block of the second source is dropped before it is queued, so muted or held audio can't be
    // mixed in after the mute ends.
    if (micMuted_.get() || hold_.get() || fullMute_.get()) return 0;
    // With more than one registered source the block only waits in the queue, and
    // processRecordedBlock mixes it into a later primary block. With a single source it falls
    // through and takes the primary's path.
    if (secondMixer_.sourceCount() > 1) {
      rtc::CritScope s(&secondSourceLock_);
      // Bounds the queue when blocks arrive faster than the primary path takes them. The whole
      // backlog goes, not just the oldest block, which also removes the delay it had built up.
      if (secondQueue_.size() > 100) secondQueue_.clear();
      SecondSourceBlock b;
      if (b.assign(block, spc, bytesPerSample, ch, rate, totalDelayMs, clockDrift, micLevel, keyPressed))
        secondQueue_.push_back(b);
      return 0;
    }
  }
  {
    // With an encode worker the block goes to the callback as it is, not yet muted or processed;
    // encodeRecordedFrame does both for the blocks it is given. Without a callback the block is
    // processed right here. The scope ends before that processing, which takes callbackLock_
    // itself.
    rtc::CritScope cb(&callbackLock_);
    if (callback_ && settings_.encodeWorker) {
      callback_->onRecordedAudio(block, spc, 2 * ch, ch, rate, totalDelayMs, clockDrift, micLevel, keyPressed);
      return 0;
    }
  }
  // Muted or held audio is zeroed, not dropped, so the channel still gets a block and its sending
  // continues with silence. Full mute is different: processRecordedBlock returns before it encodes
  // anything.
  if (micMuted_.get() || hold_.get()) std::memset(block, 0, spc * ch * sizeof(int16_t));
  int level = processRecordedBlock(localChannel_, block, static_cast<int>(rate), static_cast<int>(ch),
                                   static_cast<int>(spc), static_cast<int>(totalDelayMs), clockDrift,
                                   static_cast<int>(micLevel), keyPressed);
  // 0 tells the device that the microphone level needs no change; negative results are folded into
  // it.
  newMicLevel = static_cast<uint32_t>(std::max(0, level));
  return 0;
}

// Worker-side counterpart of the direct path in RecordedDataIsAvailable: checks the block's size,
// mutes it and hands it to processRecordedBlock. engineLock_ is held throughout and taken again
// inside, which works because rtc's critical section is recursive.
void AudioDevice::encodeRecordedFrame(const AudioEncodeWorkerData& b) {
  rtc::CritScope e(&engineLock_);
  if (b.channels < 1 || b.channels > 2 || b.samplesPerChannel <= 0 ||
      static_cast<size_t>(b.samplesPerChannel) * b.channels > kMaxBlockSamples)
    return;
  // The samples are copied because muting and processing write to them, while the worker's data is
  // const.
  int16_t block[kMaxBlockSamples];
  size_t n = static_cast<size_t>(b.samplesPerChannel) * b.channels;
  std::memcpy(block, b.samples, n * sizeof(int16_t));
  if (micMuted_.get() || hold_.get()) {
    // Detection has to come before the zeroing below, since it needs the real microphone samples
    // to find speech.
    if (settings_.speechWhileMutedDetection) speechWhileMutedStep(block, b.sampleRate, b.channels);
    std::memset(block, 0, n * sizeof(int16_t));
  }
  processRecordedBlock(localChannel_, block, b.sampleRate, b.channels, b.samplesPerChannel, b.totalDelayMs,
                       b.clockDrift, b.micLevel, b.keyPressed != 0);
}

// Runs one block through mixing, level scaling, format conversion, audio processing, metering and
// encoding. Returns the new microphone level in the device's own units, or 0 when it should stay
// as it is. The samples are modified in place when a second source is mixed in.
int AudioDevice::processRecordedBlock(int channelId, int16_t* samples, int rate, int channels, int spc, int delayMs,
                                      int drift, int micLevel, bool keyPressed) {
  (void)drift;
  if (!module_) return 0;
  countRecordBlock();
  // Full mute stops here, after the block was counted but before metering and encoding, so nothing
  // is sent and the silence timer isn't restarted.
  if (fullMute_.get()) return 0;
  EncodeTimer timer;
  if (!micMuted_.get() && !hold_.get() && secondModule_) {
    // At most one queued block is mixed into each primary block. Both sources thus advance at the
    // same pace, and an empty queue leaves the primary audio alone.
    rtc::CritScope s(&secondSourceLock_);
    if (!secondQueue_.empty()) {
      SecondSourceBlock b = secondQueue_.front();
      secondQueue_.pop_front();
      secondMixer_.mixInto(samples, spc, rate, channels, 1.0f, &b);
    }
  }
  uint32_t max = 0;
  int scaled = 0;
  // The processing works with levels from 0 to 255, the device with 0 to max. Adding max / 2
  // rounds to nearest: level 50 of 100 gives (50 * 255 + 50) / 100 = 128. The 64-bit product can't
  // overflow.
  if (micLevel != 0 && module_->MaxMicrophoneVolume(max) == 0 && max > 0) {
    scaled = static_cast<int>((static_cast<int64_t>(micLevel) * 255 + max / 2) / max);
    // A level above the reported maximum is taken as the maximum itself, so the conversion back
    // uses the same range. Level 120 of 100 gives 306, which becomes 255 with max 120.
    if (scaled > 255) {
      scaled = 255;
      max = static_cast<uint32_t>(micLevel);
    }
  }
  recordFrame_.UpdateFrame(samples, static_cast<size_t>(spc), rate, static_cast<size_t>(channels));
  webrtc::voe::Channel* sendChannel = channel(channelId);
  // Starts equal to the level passed in, so without audio processing the final comparison sees no
  // change and 0 is returned.
  int captured = scaled;
  {
    // Keeps the processing instance, the converted format and the processed rate consistent with
    // the playout thread, which reads processedRate_ and feeds the echo reference under the same
    // lock.
    rtc::CritScope e(&engineLock_);
    // Metered before conversion and processing. updateFrameSizeByVoiceActivity uses this value for
    // the raw input level and takes the processed one from the audio processing.
    inputMeter_.process(recordFrame_);
    toSendFormat(sendChannel, recordFrame_);
    // Set after the conversion, because renderReference has to bring the playout mix to the rate
    // the capture side really runs at.
    processedRate_ = recordFrame_.sample_rate_hz_;
    if (apm_) {
      // The delay and analog level belong to this block, so they are set before the capture call.
      // The recommended level can be read only after it.
      voice_apm_set_stream_delay_ms(apm_, delayMs);
      voice_apm_set_stream_analog_level(apm_, scaled);
      voice_apm_process_capture(apm_, recordFrame_.data_, static_cast<int>(recordFrame_.samples_per_channel_),
                                recordFrame_.sample_rate_hz_, static_cast<int>(recordFrame_.num_channels_));
      captured = voice_apm_stream_analog_level(apm_);
      if (settings_.agc2Enabled) applySecondGainStage(recordFrame_);
    }
    (void)keyPressed;
  }
  micMeter_.process(recordFrame_);
  // The meter gives the level as a distance below full scale, with 127 for silence. The difference
  // turns this round: 0 is silence and larger is louder.
  int value = std::max(0, 127 - micMeter_.level());
  recordLevelWindow_.push(value);
  // Any level above 0 restarts the timer that isMicrophoneSilentFor reads. Muted blocks were
  // zeroed earlier and don't restart it.
  if (value > 0) lastNonSilent_.start();
  if (recordAnalyzer_) recordAnalyzer_->feed(recordFrame_);
  if (settings_.voiceEnergyDetection) voiceEnergyStep(recordFrame_);
  if (webrtc::voe::Channel* ch = sendChannel) {
    uint32_t packetTimestamp = 0;
    // The capture stage is marked only for the block that opens a packet, under that packet's
    // timestamp, so a packet of several blocks is marked once, at its start.
    if (stageTraceEnabled() && ch->NextBlockStartsPacket(&packetTimestamp)) markStage("audio_capture", packetTimestamp);
    ch->ProcessAndEncodeAudio(recordFrame_);
  }
  {
    rtc::CritScope cb(&callbackLock_);
    // Reports every tenth block with the average of the last ten, so each report covers the blocks
    // since the one before.
    if (++recordLevelBlocks_ % 10 == 0 && callback_) callback_->onRecordLevel(recentAverage(recordLevelWindow_, 10));
  }
  // Converts a changed level back to device units. With max 100, 128 becomes (128 * 100 + 127) /
  // 255 = 50, the level it came from in the forward example. An unchanged level, or an unknown
  // maximum, gives 0.
  if (captured != scaled && max > 0) return static_cast<int>((static_cast<int64_t>(captured) * max + 127) / 255);
  return 0;
}

// Must be called with engineLock_ held, as processRecordedBlock does. It returns early and leaves
// the frame as it is when there is no channel or codec, when nothing has to be reduced, or when
// the rate isn't one of the four accepted ones.
void AudioDevice::toSendFormat(webrtc::voe::Channel* sendChannel, webrtc::AudioFrame& frame) {
  // A block above the send codec's rate or channel count is brought down to them before the
  // processing, which then runs at the rate the codec keeps (a third of the work of 48 kHz for
  // 16 kHz Opus) and leaves the channel nothing to convert.
  webrtc::CodecInst codec;
  if (!sendChannel || sendChannel->GetSendCodec(codec) != 0) return;
  // The minimum means that the block is only ever reduced. An 8 kHz block for a 16 kHz codec keeps
  // its 8 kHz here.
  const int rate = std::min(frame.sample_rate_hz_, codec.plfreq);
  const size_t channels = std::min(frame.num_channels_, std::max<size_t>(1, codec.channels));
  if (rate == frame.sample_rate_hz_ && channels == frame.num_channels_) return;
  if (rate != 8000 && rate != 16000 && rate != 32000 && rate != 48000) return;
  int16_t converted[webrtc::AudioFrame::kMaxDataSizeSamples];
  const int spc = webrtc::ConvertAudio(captureResampler_, frame, rate, channels, converted);
  // The length that keeps the block's duration: 480 samples at 48 kHz become 480 * 16000 / 48000 =
  // 160 at 16 kHz.
  const size_t want = frame.samples_per_channel_ * static_cast<size_t>(rate) / static_cast<size_t>(frame.sample_rate_hz_);
  if (spc < 0) return;
  // The filter's start-up may give a few samples less: silence in front keeps the block's length.
  const size_t got = std::min(static_cast<size_t>(spc), want);
  // If the resampler gives 155 of 160 samples, 5 zero samples per channel go in front and the
  // audio follows without a gap to the next block.
  const size_t pad = want - got;
  int16_t* data = frame.data_;
  std::memset(data, 0, pad * channels * sizeof(int16_t));
  std::memcpy(data + pad * channels, converted, got * channels * sizeof(int16_t));
  frame.samples_per_channel_ = want;
  frame.sample_rate_hz_ = rate;
  frame.num_channels_ = channels;
}

// Brings the playout mix to the rate of the recorded blocks, as mono. Returns the mix itself when
// no rate is known yet, the rates agree or the conversion fails; otherwise a member frame that the
// next call overwrites. The caller holds engineLock_, which guards processedRate_ and that frame.
const webrtc::AudioFrame& AudioDevice::renderReference(const webrtc::AudioFrame& mix) {
  if (processedRate_ <= 0 || processedRate_ == mix.sample_rate_hz_) return mix;
  int16_t out[webrtc::AudioFrame::kMaxDataSizeSamples];
  const int n = webrtc::ConvertAudio(referenceResampler_, mix, processedRate_, 1, out);
  if (n < 0) return mix;
  // Ten milliseconds at the processed rate, for example 160 samples at 16 kHz.
  const size_t want = static_cast<size_t>(processedRate_ / 100);
  const size_t got = std::min(want, static_cast<size_t>(n));
  // The resampler's filter start-up may give a few samples less; padded with silence.
  std::fill(out + got, out + want, int16_t{0});
  referenceFrame_.UpdateFrame(out, want, processedRate_, 1);
  return referenceFrame_;
}

void AudioDevice::applySecondGainStage(webrtc::AudioFrame& frame) {
  // Second-generation gain: a fixed digital gain, or an adaptive one towards the target level
  // from the speech level seen so far; changes at most 0.1 dB per block.
  double sum = 0;
  size_t n = frame.size();
  int32_t peak = 0;
  for (size_t i = 0; i < n; ++i) {
    sum += static_cast<double>(frame.data_[i]) * frame.data_[i];
    peak = std::max(peak, std::abs(static_cast<int32_t>(frame.data_[i])));
  }
  // Mean power relative to full scale, in dB. An empty or all-zero block gets -127, since the
  // logarithm of zero has no finite value.
  double dbfs = n && sum > 0 ? 10.0 * std::log10(sum / n / (32768.0 * 32768.0)) : -127.0;
  // The block's peak in dB, shifted by 127 so that full scale is about 127. A peak of 16384 is -6
  // dB and is stored as 121; silence is stored as 0.
  liveLimiterLevel_ = static_cast<float>(peak > 0 ? 20.0 * std::log10(peak / 32768.0) + 127.0 : 0.0);
  double target;
  if (settings_.agc2AdaptiveDigital) {
    // Blocks at or below -50 dB leave the estimate alone, so pauses don't pull the speech level
    // down and drive the gain up.
    if (dbfs > -50.0) {
      double current = liveSpeechLevel_ <= -128 ? dbfs : liveSpeechLevel_ - 127.0;
      // The first block sets the estimate; later ones move it by a twentieth. With an estimate of
      // -30 dB and a block at -20 dB the new value is -29.5 dB, stored with the offset as 97.5.
      liveSpeechLevel_ = static_cast<float>(0.95 * current + 0.05 * dbfs + 127.0);
    }
    // agcTargetLevel counts dB below full scale. Target 3 with speech at -23 dB gives -3 + 23 = 20
    // dB. The range of 0 to 30 dB means this stage never asks for attenuation in adaptive mode,
    // and without an estimate it aims at 0 dB.
    target = liveSpeechLevel_ <= -128 ? 0.0 : std::max(0.0, std::min(30.0, -settings_.agcTargetLevel - (liveSpeechLevel_ - 127.0)));
  } else {
    target = settings_.agc2FixedDigitalGainDb;
  }
  // Limits the step in both directions so that gain changes aren't heard as jumps. Going from 0 to
  // 20 dB takes about 200 blocks.
  if (target > secondGainDb_ + 0.1) target = secondGainDb_ + 0.1;
  if (target < secondGainDb_ - 0.1) target = secondGainDb_ - 0.1;
  secondGainDb_ = target;
  double g = std::pow(10.0, secondGainDb_ / 20.0);
  // The product can exceed 16 bits at high gain. It is formed as a wider integer and clamped, so
  // loud samples clip and don't wrap to the opposite sign.
  for (size_t i = 0; i < n; ++i) frame.data_[i] = webrtc::SaturateInt16(static_cast<int32_t>(frame.data_[i] * g));
}

// Called with each encoded packet and passes it to the callback under callbackLock_. The
// fragmentation header isn't forwarded; the callback gets a null pointer for it. Without a
// callback the packet is dropped and still reported as a success.
int32_t AudioDevice::SendData(webrtc::FrameType frameType, uint8_t payloadType, uint32_t timestamp,
                              const uint8_t* payload, size_t size, const webrtc::RTPFragmentationHeader*) {
  markStage("audio_encoded", timestamp);
  rtc::CritScope cb(&callbackLock_);
  if (callback_) callback_->onEncodedAudio(frameType, payloadType, timestamp, payload, size, nullptr);
  return 0;
}

int AudioDevice::NackRttMs() {
  rtc::CritScope cb(&callbackLock_);
  // 30 ms stands in for the round trip while no callback is set.
  return callback_ ? callback_->getNackRoundTripMs() : 30;
}

void AudioDevice::OnNackList(int channelId, const std::vector<uint16_t>& sequenceNumbers) {
  if (!nackEnabled_.get()) return;
  int peer = 0;
  {
    // Only the lookup is done under channelMapLock_. The lock is released before callbackLock_ is
    // taken, so the two are never nested here.
    rtc::CritScope c(&channelMapLock_);
    auto it = channelPeers_.find(channelId);
    if (it != channelPeers_.end()) peer = it->second;
  }
  // Covers a channel without a mapping, where peer is still 0, as well as an unusable id.
  if (peer <= 0) return;
  rtc::CritScope cb(&callbackLock_);
  if (callback_) callback_->sendNackForPeer(peer, sequenceNumbers);
}

// ------------------------------------------------------------------ playout path

int32_t AudioDevice::NeedMorePlayData(size_t spc, size_t bytesPerSample, size_t channels, uint32_t sampleRate,
                                      void* out, size_t& samplesOut, int64_t* elapsedMs, int64_t* ntpMs) {
  (void)bytesPerSample;
  countPlayoutBlock();
  playoutActivity_.start();
  int rate = static_cast<int>(sampleRate);
  // The device has to ask for exactly 10 ms, such as 480 samples per channel at 48 kHz. Another
  // length or format gets silence and -1.
  size_t want = static_cast<size_t>(rate / 100);
  if (channels < 1 || channels > 2 || rate < 8000 || want * channels > webrtc::AudioFrame::kMaxDataSizeSamples ||
      spc != want) {
    std::memset(out, 0, spc * channels * sizeof(int16_t));
    samplesOut = spc;
    return -1;
  }
  // The partners are mixed in the format they were decoded at (the last block's highest), so
  // only the mix is converted to the device's format.
  const int mixRate = mixRate_;
  const size_t mixChannels = mixChannels_;
  const size_t mixSpc = static_cast<size_t>(mixRate / 100);
  // A null data pointer gives a silent frame, which is what remains when no partner delivers
  // audio.
  mixFrame_.UpdateFrame(nullptr, mixSpc, mixRate, mixChannels);
  bool any = false;
  {
    std::lock_guard<std::mutex> l(channelsLock_);
    // 32-bit sums hold the total of several 16-bit partners without overflow. Clamping only the
    // final sum also lets loud partners of opposite sign cancel out first.
    int32_t acc[webrtc::AudioFrame::kMaxDataSizeSamples] = {0};
    int decodedRate = 0, nextRate = 0;
    size_t decodedChannels = 0, nextChannels = 0;
    for (auto& e : channels_) {
      // The local channel only sends, so it is left out of the mix.
      if (e.first == localChannel_) continue;
      if (!e.second->GetAudioFrame(mixRate, mixChannels, &partnerFrame_, &decodedRate, &decodedChannels)) continue;
      if (stageTraceEnabled()) tracePlayout(e.first, *e.second);
      any = true;
      nextRate = std::max(nextRate, decodedRate);
      nextChannels = std::max(nextChannels, decodedChannels);
      for (size_t i = 0; i < mixSpc * mixChannels; ++i) acc[i] += partnerFrame_.data_[i];
    }
    if (any)
      for (size_t i = 0; i < mixSpc * mixChannels; ++i) mixFrame_.data_[i] = webrtc::SaturateInt16(acc[i]);
    // The highest decoded rate and channel count of this block become the format of the next one,
    // so a partner who changes format is mixed in the old one for one block. If nobody delivered
    // audio, both values are 0 and the format stays.
    if (nextRate >= 8000 && nextRate <= 48000 && nextChannels >= 1 && nextChannels <= 2) {
      mixRate_ = nextRate;
      mixChannels_ = nextChannels;
    }
  }
  {
    rtc::CritScope e(&engineLock_);
    if (apm_ && (mixRate == 8000 || mixRate == 16000 || mixRate == 32000 || mixRate == 48000)) {
      // The echo canceller takes its reference only at the rate the recorded blocks are processed at.
      const webrtc::AudioFrame& reference = renderReference(mixFrame_);
      referenceResult_ = voice_apm_process_render(apm_, reference.data_, static_cast<int>(reference.samples_per_channel_),
                                                  reference.sample_rate_hz_, static_cast<int>(reference.num_channels_));
    }
  }
  if (playoutAnalyzer_) playoutAnalyzer_->feed(mixFrame_);
  if (settings_.farEndGainControl && amplifier_) amplifier_->process(&mixFrame_);
  int16_t* dst = static_cast<int16_t*>(out);
  int converted = 0;
  // Mute and hold apply only to the output. The partners were still decoded and mixed above, so
  // their channels keep advancing and playout resumes at the current position.
  if (!speakerMuted_.get() && !hold_.get()) {
    if (mixRate == rate && mixChannels == channels) {
      std::memcpy(dst, mixFrame_.data_, want * channels * sizeof(int16_t));
      converted = static_cast<int>(want);
    } else {
      // A failed conversion counts as zero samples, and the fill below turns it into silence.
      converted = std::max(0, webrtc::ConvertAudio(playoutResampler_, mixFrame_, rate, channels, dst));
    }
  }
  // Muted, held, or what the resampler's start-up leaves short: silence.
  if (static_cast<size_t>(converted) < want)
    std::memset(dst + converted * channels, 0, (want - converted) * channels * sizeof(int16_t));
  samplesOut = want;
  playoutClockMs_ += 10;
  if (elapsedMs) *elapsedMs = playoutClockMs_;
  if (ntpMs) *ntpMs = mixFrame_.ntp_time_ms_;
  {
    rtc::CritScope cb(&callbackLock_);
    // The callback gets what the device plays, including the silence of a mute or hold.
    if (callback_) callback_->onPlayoutAudio(dst, want, channels, rate);
  }
  // The meter takes the mix and not the output, so the output level still shows the partners'
  // audio while the speaker is muted.
  playoutMeter_.process(mixFrame_);
  return 0;
}

// Called from NeedMorePlayData with channelsLock_ held, which guards the map and the counter here.
// A timestamp is marked once per change, since several 10 ms blocks can come from one packet.
void AudioDevice::tracePlayout(int channelId, const webrtc::voe::Channel& ch) {
  uint32_t timestamp = 0;
  if (ch.LastPlayedTimestamp(&timestamp)) {
    auto last = tracedPlayout_.find(channelId);
    if (last == tracedPlayout_.end() || last->second != timestamp) {
      markStage("audio_played", timestamp);
      tracedPlayout_[channelId] = timestamp;
    }
  }
  // The counter is shared by all channels: with two partners delivering, the delays are noted
  // every fifth playout block.
  if (++tracedPlayoutBlocks_ % 10 == 0) {
    noteStage("audio_buffer_ms", ch.GetDelayEstimate());
    noteStage("audio_min_delay_ms", ch.MinimumPlayoutDelayMs());
  }
}

// ------------------------------------------------------------------ file input and recording

bool AudioDevice::startRecordFromFile(const std::string& path) {
  RORA_LOG("startRecordFromFile path = %s", path.c_str());
  rtc::CritScope e(&engineLock_);
  recordFromFile_ = true;
  // A reader that is already open is kept and goes on from its position; the new path is opened
  // only after stopRecordFromFile has dropped the old one.
  if (!wavReader_) {
    auto reader = std::make_unique<webrtc::WavReader>();
    if (!reader->Open(path)) {
      RORA_LOG_ERROR("Fail to open audio input file %s", path.c_str());
      // The flag is taken back on failure, so recording continues from the microphone.
      recordFromFile_ = false;
      return false;
    }
    wavReader_ = std::move(reader);
  }
  return true;
}

void AudioDevice::stopRecordFromFile(bool reset) {
  RORA_LOG("stopRecordFromFile reset = %d", reset);
  rtc::CritScope e(&engineLock_);
  recordFromFile_ = false;
  // Dropping the reader closes its use of the file; the next start opens a path afresh from the
  // beginning.
  wavReader_.reset();
}

// Replaces the block's samples with the file's. Length, channel count and rate of the block stay
// as they are. On an early return the recorded samples remain.
void AudioDevice::readFileBlock(int16_t* block, size_t& spc, size_t& ch, uint32_t& rate) {
  rtc::CritScope e(&engineLock_);
  if (!recordFromFile_ || !wavReader_) return;
  // The file's audio for the block's 10 ms, converted to the block's format. A file that ends
  // gives silence for the rest.
  const int fileRate = wavReader_->sample_rate();
  const size_t fileCh = wavReader_->num_channels();
  // A block of 480 samples at 48 kHz lasts 10 ms, so a 44.1 kHz file supplies 44100 * 10 / 1000 =
  // 441 samples per channel.
  size_t fileSpc = static_cast<size_t>(fileRate) * (spc * 1000 / rate) / 1000;
  if (fileSpc == 0) return;
  int16_t file[webrtc::AudioFrame::kMaxDataSizeSamples * 2];
  fileSpc = std::min(fileSpc, sizeof(file) / sizeof(file[0]) / fileCh);
  size_t got = wavReader_->ReadSamples(fileSpc * fileCh, file);
  std::fill(file + got, file + fileSpc * fileCh, 0);
  webrtc::AudioFrame in;
  in.UpdateFrame(file, fileSpc, fileRate, fileCh);
  int16_t mono[webrtc::AudioFrame::kMaxDataSizeSamples];
  const int16_t* src = in.data_;
  size_t srcCh = fileCh;
  // A stereo file for a mono block is mixed down before resampling, which saves resampling a
  // second channel. A mono file for a stereo block is doubled only after it.
  if (fileCh == 2 && ch == 1) {
    webrtc::StereoToMono(in.data_, fileSpc, mono);
    src = mono;
    srcCh = 1;
  }
  if (fileResampler_.InitializeIfNeeded(fileRate, static_cast<int>(rate), srcCh) != 0) return;
  size_t cap = spc * srcCh;
  int n = fileResampler_.Resample(src, fileSpc * srcCh, block, cap);
  if (n < 0) n = 0;
  size_t outSpc = static_cast<size_t>(n) / srcCh;
  if (srcCh == 1 && ch == 2) webrtc::MonoToStereo(block, outSpc, block);
  // The resampler may return fewer samples than the block holds. The rest is zeroed, or else
  // microphone audio would remain behind the file's.
  if (outSpc < spc) std::memset(block + outSpc * ch, 0, (spc - outSpc) * ch * sizeof(int16_t));
}

// Opens a second device module as an extra record source; it needs the encode worker setting.
// deviceLock_ covers the whole change of modules, while the queue has its own lock because the
// audio threads use it.
bool AudioDevice::startMicSourceRecording() {
  if (!settings_.encodeWorker) return false;
  rtc::CritScope cs(&deviceLock_);
  {
    rtc::CritScope s(&secondSourceLock_);
    // Blocks left from an earlier session would otherwise be mixed into the new one.
    secondQueue_.clear();
  }
  closeSecondModule();
  secondModule_ = webrtc::CreateAudioDeviceModule(secondModuleId(), settings_.deviceLayer);
  if (!secondModule_) return false;
  // Registering raises the mixer's source count, on which RecordedDataIsAvailable decides whether
  // second-source blocks are queued.
  secondMixer_.registerSource(secondModuleId());
  secondModule_->RegisterAudioCallback(this);
  secondModule_->SetStereoRecording(false);
  secondModule_->Init();
  if (secondModule_->InitRecordingSource(1) != 0) {
    RTC_LOG(LS_WARNING) << "Failed to InitRecording";
    return false;
  }
  if (secondModule_->StartRecording() != 0) RTC_LOG(LS_WARNING) << "Failed to StartRecording";
  return true;
}

bool AudioDevice::stopMicSourceRecording() {
  if (!settings_.encodeWorker) return false;
  rtc::CritScope cs(&deviceLock_);
  closeSecondModule();
  return true;
}

// Called with deviceLock_ held, and does nothing without a module. Recording stops before the
// callback is removed and the module is terminated, so blocks cease before their receiver goes
// away.
void AudioDevice::closeSecondModule() {
  if (!secondModule_) return;
  secondModule_->StopRecording();
  secondModule_->RegisterAudioCallback(nullptr);
  secondModule_->Terminate();
  secondModule_ = nullptr;
  secondMixer_.unregisterSource(secondModuleId());
}

// ------------------------------------------------------------------ levels and activity

void AudioDevice::voiceEnergyStep(const webrtc::AudioFrame& frame) {
  micVad_.feed(frame.data_, frame.sample_rate_hz_, static_cast<int>(frame.num_channels_));
  int p = micVad_.probability();
  if (p > settings_.voiceEnergyThreshold) {
    noVoiceTimer_.reset();
    voicedMs_ += 10;
    voiceSeen_ = true;
    voiceFlagWindow_.push(1);
  } else {
    noVoiceTimer_.setRunning(true);
    voiceFlagWindow_.push(0);
  }
}

// Reports speech into a muted microphone once, then stays quiet until there have been 10 s of
// silence. Called from encodeRecordedFrame with engineLock_ held, so onSpeechWhileMuted runs under
// both that lock and callbackLock_.
void AudioDevice::speechWhileMutedStep(const int16_t* samples, int rate, int channels) {
  mutedVad_.feed(samples, rate, channels);
  int p = mutedVad_.probability();
  if (p <= 30) {
    speechTimer_.reset();
    silenceTimer_.setRunning(true);
  } else {
    speechTimer_.setRunning(true);
  }
  // Ten seconds without speech clear the count and allow the next report.
  if (silenceTimer_.hasElapsed(10000)) speechReports_ = 0;
  // Speech has to last 10 ms on the timer, so a single block above the threshold that is followed
  // by silence isn't reported.
  if (speechTimer_.hasElapsed(10)) {
    silenceTimer_.reset();
    if ((!reportTimer_.isRunning() || reportTimer_.hasElapsed(3000)) && speechReports_ == 0) {
      reportTimer_.start();
      ++speechReports_;
      rtc::CritScope cb(&callbackLock_);
      if (callback_) callback_->onSpeechWhileMuted();
    }
  }
}

// Periodic step: latches the levels and, with voice energy detection on, lengthens the audio
// frames after a long pause and restores them when speech returns. Locks are taken in the order
// levelsLock_, engineLock_.
void AudioDevice::updateFrameSizeByVoiceActivity() {
  rtc::CritScope levels(&levelsLock_);
  // 127 is the meters' value for silence, so without audio processing both input levels come out
  // as 0.
  int first = 127, second = 127;
  {
    rtc::CritScope e(&engineLock_);
    if (apm_) {
      first = inputMeter_.level();
      second = voice_apm_level_rms(apm_);
    }
    // The period's speech and limiter levels (level below full scale + 127) from the gain
    // stage; without processing or an estimate yet the level is -128, latched as -1.
    const float speech = liveSpeechLevel_, limiter = liveLimiterLevel_;
    speechLevel_ = apm_ && speech > -128 ? speech : -1.0f;
    limiterLevel_ = apm_ && limiter > -128 ? limiter : -1.0f;
  }
  micInputLevel_ = 127 - first;
  inputLevel_ = 127 - second;
  outputLevel_ = 127 - playoutMeter_.level();
  if (inputLevel_ > 0) lastNonSilent_.start();
  if (!settings_.voiceEnergyDetection) return;
  // exchange reads and clears the flag in one step, so voice found by the audio thread in between
  // isn't lost. voiceTimer_ keeps running only while every period contains a voiced block.
  if (voiceSeen_.exchange(false)) {
    voiceTimer_.setRunning(true);
    noVoiceTimer_.reset();
  } else {
    voiceTimer_.reset();
  }
  lastVoicedMs_ = voicedMs_.exchange(0);
  // No switching in either direction in a meeting, while muted or held, or when the configured
  // pause frame is 20 ms or shorter.
  if (meeting_ || settings_.noVoiceFrameTime <= 20 || micMuted_.get() || hold_.get()) return;
  // The second test keeps the saved values from being overwritten by the pause settings on the
  // next call.
  if (noVoiceTimer_.hasElapsed(5000) && frameTimeMs_ != settings_.noVoiceFrameTime) {
    savedFrameTimeMs_ = frameTimeMs_;
    setFrameLength(settings_.noVoiceFrameTime);
    // A setting of 5 or less leaves the bitrate alone. savedBitrate_ isn't set then, and the
    // restore below skips it when it is 0.
    if (settings_.noVoiceBitrate > 5) {
      savedBitrate_ = encodeBitrate_.get();
      setEncodeBitrate(settings_.noVoiceBitrate);
    }
    RTC_LOG(LS_INFO) << "Set audio framesize=" << settings_.noVoiceFrameTime << " br=" << settings_.noVoiceBitrate
                     << " because long time no voice-activty !!!";
  } else if (frameTimeMs_ == settings_.noVoiceFrameTime && voiceTimer_.hasElapsed(1900) && savedFrameTimeMs_ > 0) {
    setFrameLength(savedFrameTimeMs_);
    if (savedBitrate_ > 0) setEncodeBitrate(savedBitrate_);
    RTC_LOG(LS_INFO) << "Set audio framesize=" << savedFrameTimeMs_ << " br=" << savedBitrate_
                     << " because voice-activty !!!";
    savedFrameTimeMs_ = 0;
    savedBitrate_ = 0;
  }
}

void AudioDevice::getAudioLevels(int& input, int& output) const {
  input = inputLevel_;
  output = outputLevel_;
}

// The window has one entry per 10 ms, so a 60 ms frame averages the last 6. The next method sums
// the voiced flags over the same span.
int AudioDevice::getRecordAudioLevel() const { return recentAverage(recordLevelWindow_, frameTimeMs_ / 10); }
int AudioDevice::getRecordVoiceActivity() const { return recentSum(voiceFlagWindow_, frameTimeMs_ / 10); }

// Uses the first partner in the map, and gives 0 when there is none or its channel is gone.
// partnerLock_ is released before the channel lookup.
int AudioDevice::getDelayEstimate() {
  int id = -1;
  {
    rtc::CritScope p(&partnerLock_);
    if (!partners_.empty()) id = partners_.begin()->second;
  }
  webrtc::voe::Channel* ch = id >= 0 ? channel(id) : nullptr;
  if (!ch) return 0;
  return ch->GetDelayEstimate() + 10;  // the device's own 10 ms block
}

int AudioDevice::getDelayEstimate(int peerId) {
  const int id = getChannelIdForPeer(peerId);
  webrtc::voe::Channel* ch = id >= 0 ? channel(id) : nullptr;
  if (!ch) return 0;
  return ch->GetDelayEstimate() + 10;
}

// 100 discarded of 1000 received gives 4.5 - 3.5 * 0.1 = 4.15. The result 0 lies outside the scale
// and means that the peer has no channel.
float AudioDevice::getChannelQualityScore(int peerId) {
  int id = getChannelIdForPeer(peerId);
  webrtc::voe::Channel* ch = id >= 0 ? channel(id) : nullptr;
  if (!ch) return 0;
  webrtc::NetworkStatistics s = ch->GetNetworkStatistics();
  // 4.5 for a clean stream, down to 1.0 as discarded packets approach the received ones.
  double bad = s.packets_received ? static_cast<double>(s.packets_discarded) / s.packets_received : 0.0;
  return static_cast<float>(4.5 - 3.5 * std::min(1.0, bad));
}

// Writes the statistics as raw bytes into a fixed block; networkStatsOf turns them back. The block
// is zeroed first, so a missing channel and the unused tail both read as zeros.
void AudioDevice::getChannelNetworkStats(uint8_t out[160], int peerId) {
  std::memset(out, 0, 160);
  int id = getChannelIdForPeer(peerId);
  webrtc::voe::Channel* ch = id >= 0 ? channel(id) : nullptr;
  if (!ch) return;
  webrtc::NetworkStatistics s = ch->GetNetworkStatistics();
  static_assert(sizeof(s) <= 160, "network statistics block");
  std::memcpy(out, &s, sizeof(s));
}

webrtc::NetworkStatistics AudioDevice::networkStatsOf(const uint8_t block[160]) {
  webrtc::NetworkStatistics s;
  std::memcpy(&s, block, sizeof(s));
  return s;
}

// Fills the block only when there is exactly one partner; with none or several it is all zeros.
void AudioDevice::getFirstChannelNetworkStats(uint8_t out[160]) {
  int peer = -1;
  {
    rtc::CritScope p(&partnerLock_);
    if (partners_.size() == 1) peer = partners_.begin()->first;
  }
  if (peer < 0) {
    std::memset(out, 0, 160);
    return;
  }
  getChannelNetworkStats(out, peer);
}

// True when no block was accepted for ms milliseconds. Each call that finds this logs a warning,
// also when it comes from a check that then decides otherwise.
bool AudioDevice::isRecordNotActiveFor(int ms) {
  int32_t elapsed = 0;
  if (!recordActivity_.hasElapsedGet(ms, elapsed)) return false;
  RTC_LOG(LS_WARNING) << "Record has not active for:" << elapsed;
  return true;
}

bool AudioDevice::isPlayoutNotActiveFor(int ms) {
  int32_t elapsed = 0;
  if (!playoutActivity_.hasElapsedGet(ms, elapsed)) return false;
  RTC_LOG(LS_WARNING) << "Playout has not active for:" << elapsed;
  return true;
}

// A muted speaker or a hold never counts as a playout problem here, and the test comes first so
// that no warning is logged for it.
bool AudioDevice::checkPlayoutNotActive(int ms) {
  if (speakerMuted_.get() || hold_.get()) return false;
  return isPlayoutNotActiveFor(ms);
}

bool AudioDevice::isMicrophoneSilentFor(int ms) { return lastNonSilent_.hasElapsed(ms); }

// Silence counts only if it can't be explained by a hold or mute, in force now or with its timer
// still within ms. Without the timers, the silence left over from a mute would be reported right
// after it ends.
bool AudioDevice::isRecordSilentFor(int ms) {
  if (ms <= 0) return false;
  if (hold_.get() || holdTimer_.isWithin(ms)) return false;
  if (micMuted_.get() || muteTimer_.isWithin(ms)) return false;
  return isMicrophoneSilentFor(ms);
}

// Like isRecordSilentFor, but for blocks that fail to arrive. The activity check runs first, so
// its warning appears even if a hold or mute then makes the result false. With ms of 0 or less the
// two timers are ignored.
bool AudioDevice::isRecordStalled(int ms) {
  bool notActive = isRecordNotActiveFor(ms);
  if (hold_.get() || (ms > 0 && holdTimer_.isWithin(ms))) return false;
  if (micMuted_.get() || (ms > 0 && muteTimer_.isWithin(ms))) return false;
  return notActive;
}

// True for either fault, with notActive telling them apart: missing blocks set it, even when
// muted, while blocks that arrive silent from an unmuted microphone give true with notActive
// false. A hold, current or within ms, suppresses both.
bool AudioDevice::checkRecordNotActive(int ms, bool& notActive) {
  notActive = false;
  bool inactive = isRecordNotActiveFor(ms);
  bool silent = isMicrophoneSilentFor(ms);
  if (hold_.get() || (ms > 0 && holdTimer_.isWithin(ms))) return false;
  notActive = inactive;
  if (notActive) return true;
  bool muted = micMuted_.get() || (ms > 0 && muteTimer_.isWithin(ms));
  return !muted && silent;
}

void AudioDevice::resetMicrophoneSilenceTimer() { lastNonSilent_.start(); }

// voiceTimer_ is driven by updateFrameSizeByVoiceActivity, so the answer changes only at that
// method's pace and only with voice energy detection on.
bool AudioDevice::isVoiceActive() const { return voiceTimer_.hasElapsed(kVoiceActiveMs); }

}  // namespace rora
