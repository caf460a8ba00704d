/*
 * Replays a call member's codec work in this process, paced like a live call, to find the least
 * CPU that work needs. A plan comes first, from the group or the one-to-one configuration, and
 * starts with assumed layers; the frame times of a finished call can then narrow it to the layers
 * partners really rendered. A run encodes the partners' streams before its clock starts, then
 * interleaves its own video encoding, the decoding of those stored images and the audio on one
 * pacing thread. CPU time of the whole process gives the total, and thread CPU time singles out
 * decoding and audio. A sampled run repeats this for each top layer the member was seen sending
 * and weights the results.
 */
#include "bench/member_floor.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>

#include "bench/member_runs.h"
#include "platform/media/video_decoder.h"
#include "platform/media/scaler.h"
#include "platform/media/video_encoder.h"
#include "platform/rtc/time_utils.h"
#include "platform/voice/resampler.h"
#include "platform/voice/wav_file.h"
#include "rora/codec/webrtc_video_coding.h"
#include "rora/common/utils.h"
#include "rora/common/video_global_stats.h"
#include "rora/conference/groupcall/group_call_peer.h"
#include "rora/conference/peer/peer.h"
#include "rora/config/rora_config.h"
#include "rora/webrtc/modules/video_capture/y4m_reader.h"
#include "rora/webrtc/modules/video_coding/codecs/h264/h264.h"
#include "rora/webrtc/modules/video_coding/codecs/h264svc/svc_video_codec.h"
#include "rora/webrtc/modules/video_coding/codecs/h265/h265.h"

namespace bench_support {

namespace {

double clockSeconds(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}
// Every thread of this process (the encoders' own threads too), and the calling thread alone.
double processCpuSeconds() { return clockSeconds(CLOCK_PROCESS_CPUTIME_ID); }
// Brackets the decoding and audio steps, which are called from the pacing thread. Work a codec
// passes to another thread is missed here but is in the process total, so describeFloor() counts
// it as video encoding.
double threadCpuSeconds() { return clockSeconds(CLOCK_THREAD_CPUTIME_ID); }

// The settings the video coding builds for the configured codec at the configured size.
webrtc::VideoCodec sendSettings(const rora::WebRtcVideoCoding::EncoderParams& p) {
  rora::WebRtcVideoCoding coding;
  coding.setEncoderParams(p);
  return coding.buildCodecSettings(p.codec, p.width, p.height);
}

// Decides whether layer numbers mean anything for a codec. For the others the plan functions use
// -1, which stands for the whole image.
bool layeredCodec(int codec) {
  return codec == rora::kCodecIdH264Layered || codec == rora::kCodecIdH264SimulcastOpenH264 ||
         codec == rora::kCodecIdH264SimulcastX264;
}

// Any type other than SVC and H.265 falls to the H.264 decoder, so the caller must map its type
// first, as Receivers does. The caller owns the result.
webrtc::VideoDecoder* makeDecoder(webrtc::VideoCodecType type) {
  if (type == webrtc::kVideoCodecOpenH264SVC) return webrtc::SvcVideoDecoder::Create();
  if (type == webrtc::kVideoCodecH265) return webrtc::H265Decoder::Create();
  return webrtc::H264Decoder::Create();
}

// One sink serves all decoders of a Receivers object, so the count is the total over the partners'
// streams, not per stream.
class CountingSink : public webrtc::DecodedImageCallback {
 public:
  int32_t Decoded(webrtc::VideoFrame&) override {
    ++frames;
    return 0;
  }
  int frames = 0;
};

// One encoded image as a receiver gets it: per layer (or the whole image) its bytes and frame type.
struct StoredImage {
  webrtc::EncodedImage image;  // the buffers below
  // Indexed by layer number, as are the types, widths and heights; an empty entry means that this
  // image carried nothing for the layer.
  std::vector<std::vector<uint8_t>> layers;
  std::vector<webrtc::FrameType> types;
  std::vector<uint32_t> widths, heights;
  std::vector<uint8_t> whole;
};

// Keeps every image an encoder delivers (the partners' streams, encoded before the clock starts).
class ImageStore : public webrtc::EncodedImageCallback {
 public:
  int32_t Encoded(const webrtc::EncodedImage& image, const webrtc::CodecSpecificInfo*,
                  const webrtc::RTPFragmentationHeader*) override {
    StoredImage s;
    // Later code reads the time stamp from this copy, but not the payload: decode() replaces its
    // buffer pointer, length and size with those of the stored vectors.
    s.image = image;
    s.whole.assign(image._buffer, image._buffer + image._length);
    // Every slot gets an entry, even one without data, because skipping a slot would shift the
    // later layers to wrong indexes.
    for (int i = 0; i < webrtc::kMaxLayerBuffers; ++i) {
      const webrtc::EncodedLayerBuffer& b = image.layerBuffers[i];
      // A slot without data passes two null pointers, an empty range, and so stores an empty
      // vector.
      s.layers.emplace_back(b.data ? b.data : nullptr, b.data ? b.data + b.length : nullptr);
      s.types.push_back(b.frameType);
      s.widths.push_back(b.width);
      s.heights.push_back(b.height);
    }
    images.push_back(std::move(s));
    return 0;
  }
  // In the order of delivery; runFloor() walks it once from the front and compares time stamps, so
  // it relies on them not going backwards.
  std::vector<StoredImage> images;
};

// Counts the images of the member's own encoder (what it sends).
class SentImages : public webrtc::EncodedImageCallback {
 public:
  int32_t Encoded(const webrtc::EncodedImage&, const webrtc::CodecSpecificInfo*,
                  const webrtc::RTPFragmentationHeader*) override {
    ++images;
    return 0;
  }
  int images = 0;
};

// The receivers' decoders: each decodes its layer of the partners' images, as the server forwards it.
class Receivers {
 public:
  // Keeps references to both arguments, so the plan and the figures must outlive this object.
  // Decoder i belongs to entry i of the plan's decoded layers.
  Receivers(const FloorPlan& plan, FloorFigures& figures) : plan_(plan), figures_(figures) {
    // The choice is a global setting rather than an argument of makeDecoder(), so it is written
    // before the first decoder is made.
    rora::VideoGlobalStats::h264DecoderChoice = plan.h264Decoder;
    // Each simulcast layer is decoded as an ordinary H.264 stream of its own, so the simulcast
    // type is replaced by plain H.264 for the decoder.
    const webrtc::VideoCodecType type =
        plan.send.codecType == webrtc::kVideoCodecH264SMC ? webrtc::kVideoCodecH264 : plan.send.codecType;
    // The SVC stream keeps its own decoder type but is announced to that decoder as H.264 in the
    // codec information.
    info_.codecType = type == webrtc::kVideoCodecOpenH264SVC ? webrtc::kVideoCodecH264 : type;
    for (size_t i = 0; i < plan.decodedLayers.size(); ++i) {
      decoders_.emplace_back(makeDecoder(type));
      webrtc::VideoCodec settings = plan.send;
      settings.codecType = type;
      decoders_.back()->InitDecode(&settings, 1);
      decoders_.back()->RegisterDecodeCompleteCallback(&sink_);
    }
  }
  // Members are destroyed in reverse order, so the sink goes before the decoders. Releasing them
  // here, while the sink still exists, ends their use of it first.
  ~Receivers() {
    for (auto& d : decoders_) d->Release();
  }

  // Hands one stored image to every decoder, each taking its own layer, and adds the thread's CPU
  // time for the round to the shared figures.
  void decode(const StoredImage& stored) {
    const double from = threadCpuSeconds();
    for (size_t i = 0; i < decoders_.size(); ++i) {
      const int layer = plan_.decodedLayers[i];
      webrtc::EncodedImage part = stored.image;
      const std::vector<uint8_t>* bytes = &stored.whole;
      // A simulcast receiver gets the bytes, frame type and size of its layer alone. With SVC, or
      // with layer -1, the whole image goes in.
      if (layer >= 0 && plan_.send.codecType != webrtc::kVideoCodecOpenH264SVC) {
        bytes = &stored.layers[size_t(layer)];
        part._frameType = stored.types[size_t(layer)];
        part._encodedWidth = stored.widths[size_t(layer)];
        part._encodedHeight = stored.heights[size_t(layer)];
      }
      if (bytes->empty()) continue;  // the layer skipped this frame
      part._buffer = const_cast<uint8_t*>(bytes->data());
      part._length = bytes->size();
      part._size = bytes->size();
      decoders_[i]->Decode(part, false, nullptr, &info_, 0);
    }
    figures_.decodeCpuSeconds += threadCpuSeconds() - from;
  }
  int decoded() const { return sink_.frames; }

 private:
  const FloorPlan& plan_;
  FloorFigures& figures_;
  webrtc::CodecSpecificInfo info_;
  std::vector<std::unique_ptr<webrtc::VideoDecoder>> decoders_;
  CountingSink sink_;
};

// An encoder of the plan's codec, opened with its settings at `kbps` (and the quality that rate
// reaches); null with `error` set when it does not open.
std::unique_ptr<webrtc::VideoEncoder> openEncoder(const FloorPlan& plan, int kbps, int fps,
                                                  webrtc::EncodedImageCallback* sink, std::string& error) {
  // The sink is only borrowed and must outlive the returned encoder.
  std::unique_ptr<webrtc::VideoEncoder> encoder(rora::WebRtcVideoCoding::createEncoder(plan.codec));
  if (!encoder) {
    error = "no encoder for codec " + std::to_string(plan.codec);
    return nullptr;
  }
  webrtc::VideoCodec settings = plan.send;
  // Codecs without layers keep the start bitrate already in the plan; for them `kbps` acts through
  // SetRates() below.
  if (layeredCodec(plan.codec)) settings.startBitrate = unsigned(kbps);
  encoder->RegisterEncodeCompleteCallback(sink);
  if (encoder->InitEncode(&settings, plan.cores, 1200) != 0) {
    error = "the encoder did not initialise";
    return nullptr;
  }
  encoder->SetRates(uint32_t(kbps), uint32_t(fps));
  return encoder;
}

// Loads the whole file into memory, so that the measured loop does no file reading for video.
bool readCamera(const std::string& path, std::vector<webrtc::VideoFrame>& frames, int& fps, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  cricket::Y4mHeader header;
  std::vector<int64_t> offsets;
  bool ok = cricket::ReadY4mHeader(f, &header);
  if (ok) cricket::IndexY4mFrames(f, header, &offsets);
  // With an unreadable header the offsets stay empty too, so this empty buffer is never read into.
  std::vector<uint8_t> data(ok ? size_t(header.frame_size) : 0);
  for (int64_t offset : offsets) {
    // A frame that cannot be read ends the loading; the frames before it are kept and are enough
    // for success.
    if (!cricket::ReadY4mFrameData(f, offset, header, data.data())) break;
    webrtc::VideoFrame frame;
    frame.CreateFrame(data.data(), header.width, header.height, webrtc::kVideoRotation_0);
    frames.push_back(frame);
  }
  std::fclose(f);
  // Falls back to 15 when the header gives no positive rate, since the rate is later a divisor.
  fps = header.fps > 0 ? header.fps : 15;
  if (frames.empty()) error = "no frame in " + path;
  return !frames.empty();
}

// The microphone file at the codec's rate and channel count.
bool readMicrophone(const std::string& path, const webrtc::CodecInst& codec, std::vector<int16_t>& out,
                    std::string& error) {
  webrtc::WavReader wav;
  if (!wav.Open(path)) {
    error = "cannot open " + path;
    return false;
  }
  const size_t channels = wav.num_channels();
  std::vector<int16_t> all, block(4096 * channels);
  for (size_t n; (n = wav.ReadSamples(block.size(), block.data())) > 0;) all.insert(all.end(), block.begin(), block.begin() + long(n));
  // The samples are interleaved, so the mono length is the total divided by the channels; the
  // lower bound of 1 avoids dividing by zero.
  std::vector<int16_t> mono(all.size() / std::max<size_t>(channels, 1));
  // Takes the first channel and does not mix: for stereo, mono samples 0, 1 and 2 are samples 0, 2
  // and 4 of the file.
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = all[i * channels];
  std::vector<int16_t> resampled;
  if (wav.sample_rate() == codec.plfreq) {
    resampled = mono;
  } else {
    // In 10 ms blocks, as the device hands them on.
    webrtc::PushResampler resampler;
    if (resampler.InitializeIfNeeded(wav.sample_rate(), codec.plfreq, 1) != 0) {
      error = "cannot resample " + path;
      return false;
    }
    const size_t in = size_t(wav.sample_rate() / 100);
    // Room for 10 ms at the codec's rate plus 16 spare samples: 48000 Hz needs 480, so the block
    // holds 496.
    std::vector<int16_t> block(size_t(codec.plfreq / 100) + 16);
    // A remainder shorter than 10 ms at the end of the file is dropped.
    for (size_t at = 0; at + in <= mono.size(); at += in) {
      const int n = resampler.Resample(mono.data() + at, in, block.data(), block.size());
      if (n > 0) resampled.insert(resampled.end(), block.begin(), block.begin() + n);
    }
  }
  if (resampled.empty()) {
    error = "no samples in " + path;
    return false;
  }
  out.clear();
  // Repeats each mono sample once per codec channel, which gives interleaved output: two channels
  // turn s0, s1 into s0, s0, s1, s1.
  for (int16_t s : resampled)
    for (size_t c = 0; c < codec.channels; ++c) out.push_back(s);
  return true;
}

// The packet size is in samples per channel, 48000 * 20 / 1000 = 960 for 20 ms at 48 kHz, and the
// rate goes from kbit/s to bit/s.
webrtc::CodecInst opusSettings(int sampleRate, int channels, int kbps, int complexity, int frameMs) {
  webrtc::CodecInst c = webrtc::CodecInst::make(sampleRate == 48000 ? 113 : 112, "opus", sampleRate,
                                                sampleRate * frameMs / 1000, size_t(channels), kbps * 1000);
  c.complexity = complexity;
  return c;
}

}  // namespace

// Derives codec settings through the engine's own parameter functions, so the floor follows the
// configuration. It assumes that every partner is watched at the top layer and that all layers are
// sent, until setDecodedLayers() and setSentLayers() correct this.
FloorPlan groupFloorPlan(const Json::Value& roraConfig, bool meeting, int partners, const std::string& cameraY4m,
                         const std::string& microphoneWav, double seconds) {
  rora::GroupRoraConfig config = meeting ? rora::GroupRoraConfig(rora::GroupRoraConfig::MeetingDefaults{})
                                         : rora::GroupRoraConfig();
  // A meeting parses the value even when it is not an object; a plain group call then keeps its
  // defaults.
  if (roraConfig.isObject() || meeting) config.parseJson(roraConfig);
  // As the join does: the camera layering's range is the send range.
  int32_t minKbps = 0, maxKbps = 0;
  int lo = 0, hi = 0;
  // A meeting fills the first pair of variables and a plain group call the second, so the
  // assignments below must pick the same side. When the function returns false the configured
  // range stays.
  if (meeting ? rora::groupcall::layeringBitrateRange(config.groupcall, minKbps, maxKbps)
              : rora::groupcall::groupBitrateLimits(config, lo, hi)) {
    config.minBitrate = meeting ? minKbps : lo;
    config.maxBitrate = meeting ? maxKbps : hi;
  }
  // Must follow the range change above, since the parameters are taken from the changed
  // configuration.
  rora::WebRtcVideoCoding::EncoderParams p = rora::groupcall::GroupCallPeer::encoderParams(config);
  FloorPlan plan;
  plan.codec = p.codec;
  plan.send = sendSettings(p);
  plan.sendKbps = config.maxBitrate;
  // The encoder opens at the top quality (the rate a loopback call reaches).
  plan.send.startBitrate = unsigned(plan.sendKbps);
  plan.cores = std::max(1, rora::cpuCoreCount());
  plan.h264Decoder = config.h264Decoder;
  // Three spatial layers give top 2 and three sent layers. A codec without layers gives -1 and 0,
  // and describeFloor() shows that 0 as one.
  const int top = layeredCodec(p.codec) ? std::max(0, int(plan.send.numberOfSpatialLayers) - 1) : -1;
  plan.sentLayers = top + 1;
  plan.decodedLayers.assign(size_t(partners), top);
  plan.audioFrameMs = config.audioFrameTime;
  // The device's send codecs, its first one included, carry the configured complexity.
  plan.audio = opusSettings(config.audioSampleRate, config.audioChannel, config.audioBitrate, config.opusComplex,
                            config.audioFrameTime);
  plan.audioStreams = partners;
  plan.cameraY4m = cameraY4m;
  plan.microphoneWav = microphoneWav;
  plan.seconds = seconds;
  return plan;
}

// One partner, one whole video stream and one audio stream in 20 ms packets. A `sendKbps` of zero
// or less means the configured maximum bitrate.
FloorPlan oneToOneFloorPlan(const Json::Value& roraConfig, int sendKbps, const std::string& cameraY4m,
                            const std::string& microphoneWav, double seconds) {
  rora::RoraConfig config;
  if (roraConfig.isObject()) config.parseJson(roraConfig);
  const rora::WebRtcVideoCoding::EncoderParams p = rora::Peer::encoderParams(config);
  FloorPlan plan;
  plan.codec = p.codec;
  plan.send = sendSettings(p);
  plan.sendKbps = sendKbps > 0 ? sendKbps : config.maxBitrate;
  plan.cores = std::max(1, rora::cpuCoreCount());
  plan.h264Decoder = config.h264Decoder;
  plan.decodedLayers = {-1};
  plan.audioFrameMs = 20;
  plan.audio = opusSettings(config.audioSampleRate, config.audioChannel, config.audioBitrate, config.opusComplex, 20);
  plan.audioStreams = 1;
  plan.cameraY4m = cameraY4m;
  plan.microphoneWav = microphoneWav;
  plan.seconds = seconds;
  return plan;
}

// Finds the layer whose pixel count is nearest to a rendered size. For a 640x360 camera with
// factors 1/4, 1/2 and 1/1, a 480x270 picture (129600 pixels) lies 115200, 72000 and 100800 away,
// so the middle layer wins. On a tie the lower index stays; without a usable layer the result is
// -1.
int layerOfSize(const FloorPlan& plan, int cameraWidth, int cameraHeight, int width, int height) {
  if (!layeredCodec(plan.codec)) return -1;
  int best = -1;
  long long bestDistance = 0;
  for (int i = 0; i < plan.send.numberOfSpatialLayers; ++i) {
    const webrtc::SpatialLayer& l = plan.send.spatialLayers[i];
    if (l.scaling_factor_den <= 0) continue;
    int w = cameraWidth * l.scaling_factor_num / l.scaling_factor_den;
    int h = cameraHeight * l.scaling_factor_num / l.scaling_factor_den;
    // Sizes are rounded down to even numbers, so a width of 213 becomes 212. The check for more
    // than 1 keeps a size of 1 from becoming 0.
    if (w > 1 && w % 2) --w;
    if (h > 1 && h % 2) --h;
    // The 1LL factor makes both products 64 bits wide before they are subtracted.
    const long long distance = std::llabs(1LL * w * h - 1LL * width * height);
    if (best < 0 || distance < bestDistance) best = i, bestDistance = distance;
  }
  return best;
}

namespace {

// Leaves 0x0 when the file does not open or its header cannot be read.
void cameraSize(const std::string& y4m, int& width, int& height) {
  width = height = 0;
  if (std::FILE* f = std::fopen(y4m.c_str(), "rb")) {
    cricket::Y4mHeader header;
    if (cricket::ReadY4mHeader(f, &header)) width = header.width, height = header.height;
    std::fclose(f);
  }
}

// Per partner whose frames side `i` rendered (only `partnerId`'s when it is not 0): the most common size.
std::map<int, std::pair<int, int>> renderedSizes(testing_support::CallProcesses& call, int i, double fromSec,
                                                 double toSec, int partnerId = 0) {
  // The limits become microseconds and are compared directly with the recorded times, so both must
  // come from the same clock.
  const long long from = (long long)(fromSec * 1e6), to = (long long)(toSec * 1e6);
  std::map<int, std::map<std::pair<int, int>, int>> sizes;  // partner -> size -> frames
  for (const auto& t : testing_support::readFrameTimes(call.side(i).frameTimes()))
    if (t.partner && t.us >= from && t.us <= to && (partnerId == 0 || t.partnerId == partnerId))
      ++sizes[t.partnerId][{t.width, t.height}];
  // A partner's size can change during the call, so the one with the most frames represents it. On
  // equal counts the smaller width wins, then the smaller height, by the map's order.
  std::map<int, std::pair<int, int>> common;
  for (const auto& [partner, bySize] : sizes)
    common[partner] = std::max_element(bySize.begin(), bySize.end(), [](const auto& a, const auto& b) {
                        return a.second < b.second;
                      })->first;
  return common;
}

}  // namespace

// Replaces the assumed layers with one entry for each partner whose frames side `i` rendered in
// the time span. A partner never rendered gets no decoder, though its audio stream stays in the
// plan.
void setDecodedLayers(FloorPlan& plan, testing_support::CallProcesses& call, int i, double fromSec, double toSec) {
  int width = 0, height = 0;
  cameraSize(plan.cameraY4m, width, height);
  const auto sizes = renderedSizes(call, i, fromSec, toSec);
  // Without any recorded frame the plan keeps its earlier assumption instead of ending up with no
  // decoders.
  if (sizes.empty()) return;
  plan.decodedLayers.clear();
  for (const auto& [partner, size] : sizes)
    plan.decodedLayers.push_back(layerOfSize(plan, width, height, size.first, size.second));
}

// Looks from the other side: each partner's record is searched for frames of side `i`, and the
// highest matching layer is returned. The result is -1 when nobody rendered it or the codec has no
// layers.
int topRenderedLayer(const FloorPlan& plan, testing_support::CallProcesses& call, int i, double fromSec, double toSec) {
  if (!layeredCodec(plan.codec)) return -1;
  int width = 0, height = 0;
  cameraSize(plan.cameraY4m, width, height);
  int top = -1;
  for (int j = 0; j < call.sideCount(); ++j)
    if (j != i)
      for (const auto& [partner, size] : renderedSizes(call, j, fromSec, toSec, call.side(i).userId))
        top = std::max(top, layerOfSize(plan, width, height, size.first, size.second));
  return top;
}

// Limits the member's encoder through its rate: layers 0 to `topLayer` add up their maximum
// bitrates. With 150000 and 500000 bit/s for the first two, a top layer of 1 gives 650 kbit/s. The
// layer list in the plan keeps its length.
void setSentLayers(FloorPlan& plan, int topLayer) {
  if (!layeredCodec(plan.codec) || topLayer < 0) return;
  // A top layer above the configured ones is cut to the last, which keeps the sum below within the
  // configured layers.
  const int top = std::min(topLayer, std::max(0, int(plan.send.numberOfSpatialLayers) - 1));
  plan.sentLayers = top + 1;
  plan.sendKbps = 0;
  for (int j = 0; j <= top; ++j) plan.sendKbps += int(plan.send.spatialLayers[j].maxBitrateBps / 1000);
  plan.send.startBitrate = unsigned(plan.sendKbps);
}

// Takes about the plan's length in real time, plus the preparation. On failure it returns early
// with the error text set and without setting `ok`, so check `ok` before using the figures.
FloorFigures runFloor(const FloorPlan& plan) {
  FloorFigures f;
  std::vector<webrtc::VideoFrame> frames;
  int fps = 15;
  std::vector<int16_t> microphone;
  if (!readCamera(plan.cameraY4m, frames, fps, f.error) ||
      !readMicrophone(plan.microphoneWav, plan.audio, microphone, f.error))
    return f;
  if (plan.encodeWidth > 0 && plan.encodeHeight > 0 &&
      (plan.encodeWidth != frames[0].width() || plan.encodeHeight != frames[0].height())) {
    // The engine scales before its encoder (not codec work): done before the clock starts.
    webrtc::Scaler scaler;
    scaler.Set(frames[0].width(), frames[0].height(), plan.encodeWidth, plan.encodeHeight, webrtc::VideoType::kI420,
               webrtc::VideoType::kI420, webrtc::kScaleBox);
    for (auto& frame : frames) {
      webrtc::VideoFrame scaled;
      // A frame that fails to scale stays in its original size.
      if (scaler.Scale(frame, &scaled) == 0) frame = scaled;
    }
  }
  const double fileFps = fps;
  // Rounds to the nearest whole rate but not below 1, since the rate is a divisor below: 14.98
  // gives 15 and 0.3 gives 1.
  if (plan.inputFps > 0) fps = std::max(1, int(plan.inputFps + 0.5));
  const int videoFrames = int(plan.seconds * fps);
  // Maps frame number v at the running rate to the file's frame of the same moment, starting over
  // at the end. With 10 fps from a 30 fps file of 12 frames, v = 5 is file frame 15, which wraps
  // to 3.
  auto cameraFrame = [&](int v) {
    // The camera's frame of this moment.
    webrtc::VideoFrame frame = frames[size_t(double(v) / fps * fileFps) % frames.size()];
    // Time stamps count 90000 per second, so v = 5 at 10 fps gives 45000. The 64-bit product
    // avoids an int overflow, and the loop below uses the same formula to match partner images.
    frame.set_timestamp(uint32_t(int64_t(v) * 90000 / fps));
    frame.set_render_time_ms(rtc::TimeMillis());
    return frame;
  };
  // The partners' streams, from the same frames with the same settings up to the highest layer a
  // receiver takes, encoded before the clock starts.
  ImageStore partners;
  {
    // Starts at 0, so that a plan whose entries are all -1 still encodes the base layer.
    int top = 0;
    for (int l : plan.decodedLayers) top = std::max(top, l);
    int kbps = plan.sendKbps;
    if (layeredCodec(plan.codec)) {
      kbps = 0;
      for (int j = 0; j <= top && j < plan.send.numberOfSpatialLayers; ++j)
        kbps += int(plan.send.spatialLayers[j].maxBitrateBps / 1000);
    }
    // On a clock of its own that steps as the camera does: the adapter's rate limiter reads it.
    rtc::ScopedFakeClock clock(rtc::TimeNanos());
    std::unique_ptr<webrtc::VideoEncoder> encoder = openEncoder(plan, kbps, fps, &partners, f.error);
    if (!encoder) return f;
    for (int v = 0; v < videoFrames; ++v) {
      encoder->Encode(cameraFrame(v), nullptr, nullptr);
      // Steps by one frame interval in whole microseconds, 66666 at 15 fps.
      clock.AdvanceTimeMicros(1000000 / fps);
    }
    encoder->Release();
  }
  Receivers receivers(plan, f);
  // Declared before the encoder that reports to it, so on every return the encoder is destroyed
  // first.
  SentImages sent;
  std::unique_ptr<webrtc::VideoEncoder> encoder = openEncoder(plan, plan.sendKbps, fps, &sent, f.error);
  if (!encoder) return f;

  std::unique_ptr<webrtc::AudioEncoder> audioEncoder = webrtc::CreateEncoder(plan.audio);
  std::vector<std::unique_ptr<webrtc::AudioDecoder>> audioDecoders;
  // Every partner's stream gets a decoder with its own state, though all of them are fed the same
  // packets.
  for (int i = 0; i < plan.audioStreams; ++i) audioDecoders.push_back(webrtc::CreateDecoder(plan.audio));
  if (!audioEncoder || std::any_of(audioDecoders.begin(), audioDecoders.end(), [](const auto& d) { return !d; })) {
    f.error = "no audio codec " + plan.audio.name();
    return f;
  }
  audioEncoder->SetBitrate(plan.audio.rate);
  // Samples per channel, as the encoder call takes them; the position in the microphone data moves
  // by this times the channels, 1920 for 20 ms of 48 kHz stereo.
  const size_t perPacket = size_t(plan.audio.plfreq * plan.audioFrameMs / 1000);
  const size_t samplesPerPacket = perPacket * plan.audio.channels;
  std::vector<uint8_t> payload(4000);
  // Room for two packets of decoded sound.
  std::vector<int16_t> decoded(perPacket * 2 * plan.audio.channels);

  // Paced as the camera and the microphone deliver: video at the file's rate, audio every frame.
  using Clock = std::chrono::steady_clock;
  const int audioPackets = int(plan.seconds * 1000 / plan.audioFrameMs);
  int v = 0, a = 0;
  size_t micAt = 0, next = 0;
  const auto start = Clock::now();
  // Read only now, so loading, scaling, the partners' encoding and the opening of the codecs stay
  // out of the result.
  const double cpu0 = processCpuSeconds();
  while (v < videoFrames || a < audioPackets) {
    // A finished stream is given a due time far beyond any run, so the other one is always chosen
    // until it ends too.
    const double videoDue = v < videoFrames ? double(v) / fps : 1e9;
    const double audioDue = a < audioPackets ? double(a) * plan.audioFrameMs / 1000 : 1e9;
    const double due = std::min(videoDue, audioDue);
    // Waits for a moment counted from the start rather than for an interval, so a late step does
    // not delay all later ones; the loop catches up.
    std::this_thread::sleep_until(start + std::chrono::microseconds(long(due * 1e6)));
    // When both are due together, as at time 0, the video goes first.
    if (videoDue <= audioDue) {
      encoder->Encode(cameraFrame(v), nullptr, nullptr);
      // The partners' images of this moment (one per partner frame the receivers get).
      while (next < partners.images.size() && partners.images[next].image._timeStamp <= uint32_t(int64_t(v) * 90000 / fps))
        receivers.decode(partners.images[next++]);
      ++v;
    } else {
      const double from = threadCpuSeconds();
      // Starts the microphone file again when less than a full packet is left.
      if (micAt + samplesPerPacket > microphone.size()) micAt = 0;
      const int size = audioEncoder->Encode(microphone.data() + micAt, perPacket, payload.data(), payload.size());
      micAt += samplesPerPacket;
      // Without a positive size there is no packet, and the decoders skip this round.
      if (size > 0)
        for (auto& d : audioDecoders) d->Decode(payload.data(), size_t(size), decoded.data(), decoded.size() / plan.audio.channels);
      f.audioCpuSeconds += threadCpuSeconds() - from;
      ++a;
    }
  }
  // Read before Release(), so closing the encoder does not count.
  f.cpuSeconds = processCpuSeconds() - cpu0;
  f.mediaSeconds = plan.seconds;
  encoder->Release();
  f.framesIn = v;
  f.audioPackets = a;
  f.framesDecoded = receivers.decoded();
  f.imagesOut = sent.images;
  f.width = frames[0].width();
  f.height = frames[0].height();
  f.ok = true;
  return f;
}

// Measures in steps of at most one second and asks for each member's sent layer after every step,
// which gives a count of steps per layer. When a step fails it returns false, and `usage` then
// holds sums that are not yet averaged.
bool measureUsageSampling(testing_support::CallProcesses& call, int ms, testing_support::ProcessUsage& usage,
                          const std::function<int(int member)>& sentLayer, LayerSamples& samples) {
  const int n = call.sideCount();
  samples.assign(size_t(n), {});
  usage = testing_support::ProcessUsage();
  usage.cpuShare.assign(size_t(n), 0);
  usage.recorderShare.assign(size_t(n), 0);
  int steps = 0;
  // The last step takes what is left: 2500 ms runs as 1000, 1000 and 500.
  for (int left = ms; left > 0; left -= 1000) {
    testing_support::ProcessUsage step;
    if (!testing_support::measureUsage(call, std::min(left, 1000), step)) return false;
    ++steps;
    for (int i = 0; i < n; ++i) {
      usage.cpuShare[size_t(i)] += step.cpuShare[size_t(i)];
      // A negative recorder share counts as 0, so it cannot lower the sum.
      usage.recorderShare[size_t(i)] += std::max(0.0, step.recorderShare[size_t(i)]);
      ++samples[size_t(i)][sentLayer(i)];
    }
    // Memory is not averaged: the last step's figures stand.
    usage.rssKb = step.rssKb;
  }
  // Turns the sums into means; the check on `steps` covers a duration of zero or less, where
  // nothing was measured.
  for (int i = 0; i < n && steps > 0; ++i) {
    usage.cpuShare[size_t(i)] /= steps;
    usage.recorderShare[size_t(i)] /= steps;
  }
  return true;
}

// Runs the floor once per observed top layer and weights each result by how often that layer was
// seen. The plan is a copy, so the caller's plan stays as it was.
FloorFigures runSampledFloor(FloorPlan plan, const std::map<int, int>& topLayers, std::string* description) {
  int known = 0;
  for (const auto& [layer, count] : topLayers)
    if (layer >= 0) known += count;
  // Without a known layer, or with a codec that has none, a single run of the plan as given
  // replaces the weighting.
  if (known == 0 || !layeredCodec(plan.codec)) {
    const FloorFigures f = runFloor(plan);
    if (description) *description = describeFloor(plan, f);
    return f;
  }
  FloorFigures sum;
  sum.ok = true;
  const double seconds = plan.seconds;
  double weighted = 0;
  for (const auto& [layer, count] : topLayers) {
    if (layer < 0) continue;
    // Layers of -1 are left out of both the count and the total, so the shares of the known ones
    // add up to 1.
    const double share = double(count) / known;
    FloorPlan part = plan;
    setSentLayers(part, layer);
    // Each part runs for its share of the time but for at least 5 seconds: in a 20 s plan, 75 %
    // gives 15 s, and 10 % gives 5 s instead of 2.
    part.seconds = std::max(5.0, seconds * share);
    const FloorFigures f = runFloor(part);
    if (description) {
      char head[64];
      std::snprintf(head, sizeof head, "%s%.0f %% of the run: ", description->empty() ? "" : "\n    ", 100 * share);
      *description += head + describeFloor(part, f);
    }
    if (!f.ok) return f;
    // The weight is the observed share, not the part's length, so the 5 second minimum does not
    // distort it. Shares of 0.75 and 0.25 with floors of 0.12 and 0.08 give 0.11.
    weighted += share * f.share();
  }
  // One figure per media second, the runs weighted by how long the member sent so.
  sum.mediaSeconds = 1;
  sum.cpuSeconds = weighted;
  return sum;
}

std::string describeFloor(const FloorPlan& plan, const FloorFigures& f) {
  if (!f.ok) return "floor not measured: " + f.error;
  std::string layers;
  for (int l : plan.decodedLayers) layers += (layers.empty() ? "" : " ") + std::to_string(l);
  char line[512];
  // Video encoding is not timed itself: it is what remains of the process total, including the
  // encoder's own threads and the pacing loop.
  const double video = f.cpuSeconds - f.decodeCpuSeconds - f.audioCpuSeconds;
  std::snprintf(line, sizeof line,
                "codec %d, sends %d of %d layer(s) at %d kbit/s, %dx%d at %d fps in; decodes %zu video stream(s) (layers %s), %d audio "
                "(%s %d Hz %d kbit/s, complexity %d); floor %.1f %% of one core: video encode %.1f, video decode %.1f, audio %.1f "
                "(%d frames in, %d images, %d decoded)",
                plan.codec, std::max(1, plan.sentLayers), std::max<int>(1, plan.send.numberOfSpatialLayers), plan.sendKbps,
                f.width, f.height,
                f.mediaSeconds > 0 ? int(f.framesIn / f.mediaSeconds + 0.5) : 0, plan.decodedLayers.size(),
                layers.c_str(), plan.audioStreams, plan.audio.plname, plan.audio.plfreq, plan.audio.rate / 1000, plan.audio.complexity,
                100 * f.share(), 100 * video / f.mediaSeconds, 100 * f.decodeCpuSeconds / f.mediaSeconds,
                100 * f.audioCpuSeconds / f.mediaSeconds, f.framesIn, f.imagesOut, f.framesDecoded);
  return line;
}

// Prints two tables from the same runs, the ratio to the floor and the distance from it. Counts
// without a successful run are skipped.
void printFloorTable(const char* unit, const std::vector<std::pair<int, std::vector<FloorRun>>>& runs,
                     const std::map<int, double>& beyondGoals) {
  std::printf("  highest %s CPU against the floor of its codec work (medians over the runs):\n", unit);
  const std::string count = std::string(unit) + "s", cpu = std::string(unit) + " CPU";
  std::printf("    %12s  %16s  %12s  %6s\n", count.c_str(), cpu.c_str(), "floor", "ratio");
  for (const auto& [n, v] : runs) {
    if (v.empty()) continue;
    std::vector<double> member, floor, ratio;
    for (const FloorRun& r : v) member.push_back(r.memberShare), floor.push_back(r.floorShare), ratio.push_back(r.ratio());
    // The median of the runs' own ratios, which can differ from the quotient of the two medians
    // printed beside it.
    const double m = spreadOf(ratio).median;
    std::printf("    %12d  %14.1f %%  %10.1f %%  %6.2f", n, 100 * spreadOf(member).median, 100 * spreadOf(floor).median, m);
    // The ratio goal is judged from 6 members up, and a ratio of 0 counts as missed.
    if (n >= 6) std::printf("   goal <= %.1f %s", kFloorRatioGoal, m > 0 && m <= kFloorRatioGoal ? "ok" : "MISSED");
    std::printf("\n");
  }
  std::printf("  highest %s CPU beyond the floor of its codec work (median CPU less median floor):\n", unit);
  for (const auto& [n, v] : runs) {
    if (v.empty()) continue;
    std::vector<double> member, floor;
    for (const FloorRun& r : v) member.push_back(r.memberShare), floor.push_back(r.floorShare);
    // Here the medians are taken first and then subtracted. Medians of 0.25 and 0.18 leave 0.07,
    // printed as 7.00 %, which is within a goal of 0.0705.
    const double beyond = spreadOf(member).median - spreadOf(floor).median;
    std::printf("    %12d  %14.2f %% of one core", n, 100 * beyond);
    // A member count without an entry in the goals prints its figure with no verdict.
    const auto goal = beyondGoals.find(n);
    if (goal != beyondGoals.end())
      std::printf("   goal <= %.2f %% %s", 100 * goal->second, beyond <= goal->second ? "ok" : "over");
    std::printf("\n");
  }
}

// Shares and goal are fractions of one core and are printed as percentages. A CPU share below the
// floor gives a negative figure, which meets any goal of zero or more.
void printBeyondFloor(const std::string& who, double cpuShare, double floorShare, double goal) {
  const double beyond = cpuShare - floorShare;
  std::printf("  %-28s %6.1f %% of one core (CPU less floor)     goal <= %.2f %% %s\n", (who + " beyond the floor").c_str(),
              100 * beyond, 100 * goal, beyond <= goal ? "ok" : "over");
}

}  // namespace bench_support
