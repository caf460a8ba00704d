// codec_bench: encodes a y4m file (or a generated test pattern) with one of the engine's encoder
// adapters, writes the elementary stream (Annex B), decodes it back with the decoder adapters and
// prints encode and decode frame rates (decoding also with the encoder's fragmentation header)
// and the PSNR of the decoded frames. With --compare-x264
// the x264 command-line encoder runs on the same frames at the same preset and bitrate.
//
//   codec_bench [--codec x264|x265|x264smc|openh264svc|openh264smc] [--input file.y4m]
//               [--width W] [--height H] [--frames N] [--fps F] [--bitrate KBPS]
//               [--preset NAME] [--tune NAME] [--threads N] [--decoder openh264|ffmpeg]
//               [--out stream.264] [--compare-x264]

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <libyuv/scale.h>

#include "rora/webrtc/modules/video_coding/codecs/h264/ffmpeg_h264_decoder.h"
#include "rora/webrtc/modules/video_coding/codecs/h264/h264_decoder_impl.h"
#include "rora/webrtc/modules/video_coding/codecs/h264/x264_encoder_impl.h"
#include "rora/webrtc/modules/video_coding/codecs/h264smc/openh264_smc_encoder.h"
#include "rora/webrtc/modules/video_coding/codecs/h264svc/openh264_svc_decoder.h"
#include "rora/webrtc/modules/video_coding/codecs/h264svc/openh264_svc_encoder.h"
#include "rora/webrtc/modules/video_coding/codecs/h265/h265_decoder_impl.h"
#include "rora/webrtc/modules/video_coding/codecs/h265/x265_encoder_impl.h"
#include "rora/webrtc/modules/video_coding/codecs/x264smc/x264_smc_encoder_impl.h"
#include "tests/support/video/video_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using webrtc::VideoFrame;

// Defaults for a run without arguments. An empty input selects the generated pattern, an empty out
// writes no stream, and an empty tune is filled in by ParseArgs. Bitrate is in kbit/s.
struct Options {
  std::string codec = "x264";
  std::string input;
  std::string out;
  std::string decoder = "openh264";
  std::string preset = "veryfast";
  std::string tune;
  int width = 1280;
  int height = 720;
  int frames = 150;
  int fps = 30;
  int bitrate = 1500;
  int threads = 2;
  bool compareX264 = false;
};

// Returns false at the first unknown option, missing value or non-positive number. Codec names are
// not checked here; MakeEncoder does that.
bool ParseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the following argument and advances the loop's own index, so the loop does not read
    // the value as an option.
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) return false;
      out = argv[++i];
      return true;
    };
    // atoi yields 0 for text without a leading number, so "abc" is rejected together with 0 and
    // negative values. Later code relies on this when it divides by fps.
    auto number = [&](int& out) {
      std::string text;
      if (!value(text)) return false;
      out = std::atoi(text.c_str());
      return out > 0;
    };
    bool ok = true;
    if (a == "--help" || a == "-h") {
      printf("usage: codec_bench [--codec x264|x265|x264smc|openh264svc|openh264smc] [--input file.y4m]\n"
             "                   [--width W] [--height H] [--frames N] [--fps F] [--bitrate KBPS]\n"
             "                   [--preset NAME] [--tune NAME] [--threads N] [--decoder openh264|ffmpeg]\n"
             "                   [--out stream.264] [--compare-x264]\n");
      exit(0);
    }
    if (a == "--codec") ok = value(o.codec);
    else if (a == "--input") ok = value(o.input);
    else if (a == "--out") ok = value(o.out);
    else if (a == "--decoder") ok = value(o.decoder);
    else if (a == "--preset") ok = value(o.preset);
    else if (a == "--tune") ok = value(o.tune);
    else if (a == "--width") ok = number(o.width);
    else if (a == "--height") ok = number(o.height);
    else if (a == "--frames") ok = number(o.frames);
    else if (a == "--fps") ok = number(o.fps);
    else if (a == "--bitrate") ok = number(o.bitrate);
    else if (a == "--threads") ok = number(o.threads);
    else if (a == "--compare-x264") o.compareX264 = true;
    else ok = false;
    if (!ok) {
      // The copy in a was taken before the index moved, so the message names the option and not
      // its value.
      fprintf(stderr, "bad argument: %s\n", a.c_str());
      return false;
    }
  }
  // Chosen after the loop because it depends on the codec, which may come later on the command
  // line than other options.
  if (o.tune.empty()) o.tune = o.codec == "x265" ? "grain,zerolatency" : "film,zerolatency";
  return true;
}

// Reads up to `count` 4:2:0 frames of a y4m file, scaled to width x height.
bool ReadY4m(const std::string& path, int width, int height, int count, std::vector<VideoFrame>& frames) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::string header;
  std::getline(in, header);
  // rfind with position 0 can match only at the start, which makes it a prefix test.
  if (header.rfind("YUV4MPEG2", 0) != 0) return false;
  int w = 0, h = 0;
  std::istringstream tokens(header);
  std::string token;
  while (tokens >> token) {
    // Header tokens are a letter followed by its value, so "W1280" gives 1280. A header without a
    // C token is accepted, since 4:2:0 is the format's default.
    if (token[0] == 'W') w = std::atoi(token.c_str() + 1);
    if (token[0] == 'H') h = std::atoi(token.c_str() + 1);
    if (token[0] == 'C' && token.rfind("C420", 0) != 0) {
      fprintf(stderr, "only 4:2:0 y4m input is supported (%s)\n", token.c_str());
      return false;
    }
  }
  if (w <= 0 || h <= 0) return false;
  const size_t size = webrtc::CalcBufferSize(webrtc::VideoType::kI420, w, h);
  std::vector<uint8_t> raw(size);
  for (int i = 0; i < count; ++i) {
    std::string frame_line;
    // Each picture is a FRAME line followed by the raw planes. End of file or a truncated picture
    // ends the loop, and the pictures read so far are kept.
    if (!std::getline(in, frame_line) || frame_line.rfind("FRAME", 0) != 0) break;
    if (!in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(size))) break;
    VideoFrame source;
    source.CreateFrame(raw.data(), w, h, webrtc::kVideoRotation_0);
    VideoFrame frame = source;
    if (w != width || h != height) {
      // Stretches to exactly the requested size; the aspect ratio of the source is not kept.
      auto scaled = webrtc::I420Buffer::Create(width, height);
      const auto& b = *source.video_frame_buffer();
      libyuv::I420Scale(b.DataY(), b.StrideY(), b.DataU(), b.StrideU(), b.DataV(), b.StrideV(), w, h,
                        scaled->MutableDataY(), scaled->StrideY(), scaled->MutableDataU(), scaled->StrideU(),
                        scaled->MutableDataV(), scaled->StrideV(), width, height, libyuv::kFilterBox);
      frame = VideoFrame(scaled, 0, 0, webrtc::kVideoRotation_0);
    }
    frames.push_back(frame);
  }
  // Success guarantees at least one frame, though possibly fewer than count.
  return !frames.empty();
}

// Needs a non-empty list, since the first frame supplies the size in the header. If the file can't
// be opened it returns without a message, and the encoder that reads it then fails.
void WriteY4m(const std::string& path, const std::vector<VideoFrame>& frames, int fps) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fprintf(f, "YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C420jpeg\n", frames[0].width(), frames[0].height(), fps);
  for (const VideoFrame& frame : frames) {
    fputs("FRAME\n", f);
    const auto& b = *frame.video_frame_buffer();
    const int w = frame.width(), h = frame.height();
    // Written row by row because the stride may be larger than the width, and y4m has no room for
    // padding between rows.
    for (int r = 0; r < h; ++r) fwrite(b.DataY() + r * b.StrideY(), 1, w, f);
    for (int r = 0; r < webrtc::ChromaHeight(h); ++r) fwrite(b.DataU() + r * b.StrideU(), 1, webrtc::ChromaWidth(w), f);
    for (int r = 0; r < webrtc::ChromaHeight(h); ++r) fwrite(b.DataV() + r * b.StrideV(), 1, webrtc::ChromaWidth(w), f);
  }
  fclose(f);
}

// Counts decoded pictures without keeping them.
class FrameCounter : public webrtc::DecodedImageCallback {
 public:
  int32_t Decoded(webrtc::VideoFrame&) override {
    ++frames;
    return 0;
  }
  int frames = 0;
};

// Collects every image and the bitstream to write: the whole image, or for simulcast one stream.
class Sink : public webrtc::EncodedImageCallback {
 public:
  // A negative layer means the whole image; 0 or more selects that entry of layerBuffers.
  explicit Sink(int stream_layer) : layer_(stream_layer) {}
  int32_t Encoded(const webrtc::EncodedImage& image, const webrtc::CodecSpecificInfo* info,
                  const webrtc::RTPFragmentationHeader* fragmentation) override {
    // The collector gets the complete image whatever layer is selected, and main's decode passes
    // read from it. Only elementary and bytes are limited to the selected layer.
    collector.Encoded(image, info, fragmentation);
    const uint8_t* data = layer_ >= 0 ? image.layerBuffers[layer_].data : image._buffer;
    size_t length = layer_ >= 0 ? image.layerBuffers[layer_].length : image._length;
    if (data) elementary.insert(elementary.end(), data, data + length);
    bytes += length;
    return 0;
  }
  webrtc::test::EncodedCollector collector;
  std::vector<uint8_t> elementary;
  size_t bytes = 0;

 private:
  int layer_;
};

// Builds one configuration that main uses for both InitEncode and InitDecode. Single-stream codecs
// use the plain rate fields; the layered ones also get three spatial layers.
webrtc::VideoCodec Settings(const Options& o) {
  webrtc::VideoCodec c;
  c.codecType = o.codec == "x265" ? webrtc::kVideoCodecH265 : webrtc::kVideoCodecH264;
  c.width = static_cast<unsigned short>(o.width);
  c.height = static_cast<unsigned short>(o.height);
  c.startBitrate = o.bitrate;
  c.maxBitrate = o.bitrate;
  c.minBitrate = 30;
  c.maxFramerate = static_cast<unsigned char>(o.fps);
  c.qpMax = 51;
  c.qpMin = 0;
  c.encodeThreads = o.threads;
  c.rateControl = 2;
  webrtc::SetCodecText(c.encoderTune, sizeof(c.encoderTune), o.tune.c_str());
  webrtc::SetCodecText(c.encoderPreset, sizeof(c.encoderPreset), o.preset.c_str());
  if (o.codec == "x264smc" || o.codec == "openh264svc" || o.codec == "openh264smc") {
    // Layers run from smallest to largest: 1280x720 gives 320x180, 640x360 and 1280x720. Index 2
    // is therefore the full-size stream, which main relies on when it picks the simulcast stream
    // to write and decode.
    const int dens[3] = {4, 2, 1};
    const int shares[3] = {15, 30, 55};
    for (int i = 0; i < 3; ++i) {
      webrtc::SpatialLayer& layer = c.spatialLayers[i];
      layer.scaling_factor_num = 1;
      layer.scaling_factor_den = dens[i];
      // Kbit/s times 1000 times a percentage over 100 reduces to times 10. With 1500 kbit/s the
      // layers get 225000, 450000 and 825000 bps, which sum to the 1500000 requested because the
      // shares add up to 100.
      layer.maxBitrateBps = o.bitrate * 10 * shares[i];
      layer.minBitrateBps = layer.maxBitrateBps / 3;
      layer.frameRate = o.fps;
      layer.presetIndex = 2;
    }
    c.numberOfSimulcastStreams = 3;
    c.numberOfSpatialLayers = 3;
    c.numberOfTemporalLayers = 1;
    // Replaces the ceiling set above, so in the layered modes the upper limits are carried by the
    // layers.
    c.maxBitrate = 0;
  }
  return c;
}

// A null result is how an unknown --codec value is detected, so a new codec has to be added here
// as well as in Settings and MakeDecoder where it differs from plain H.264.
std::unique_ptr<webrtc::VideoEncoder> MakeEncoder(const std::string& codec) {
  if (codec == "x264") return std::make_unique<webrtc::X264EncoderImpl>();
  if (codec == "x265") return std::make_unique<webrtc::X265EncoderImpl>();
  if (codec == "x264smc") return std::make_unique<webrtc::X264SmcEncoderImpl>();
  if (codec == "openh264svc") return std::make_unique<webrtc::OpenH264SvcEncoder>();
  if (codec == "openh264smc") return std::make_unique<webrtc::OpenH264SmcEncoder>();
  return nullptr;
}

// The codec is looked at first, so --decoder matters only for x264, x264smc and openh264smc. For
// those, any name other than ffmpeg gives H264DecoderImpl.
std::unique_ptr<webrtc::VideoDecoder> MakeDecoder(const Options& o) {
  if (o.codec == "x265") return std::make_unique<webrtc::H265DecoderImpl>();
  if (o.codec == "openh264svc") return std::make_unique<webrtc::OpenH264SvcDecoder>();
  if (o.decoder == "ffmpeg") return std::make_unique<webrtc::FFmpegH264Decoder>();
  return std::make_unique<webrtc::H264DecoderImpl>();
}

// Runs the x264 command-line encoder on the frames; returns its frames per second (0 on failure).
double RunX264Cli(const Options& o, const std::vector<VideoFrame>& frames) {
  // A writable array, because mkdtemp replaces the XXXXXX in place with the name it created.
  char dir[] = "/tmp/codec_bench.XXXXXX";
  if (!mkdtemp(dir)) return 0;
  const std::string y4m = std::string(dir) + "/in.y4m";
  const std::string log = std::string(dir) + "/x264.log";
  WriteY4m(y4m, frames, o.fps);
  // The adapter keeps zerolatency's settings but frame threads with a one-frame sync lookahead;
  // the command line's zerolatency tune would switch to slice threads, so it is spelled out.
  std::string tune = o.tune;
  std::string zero_latency;
  const size_t at = tune.find("zerolatency");
  if (at != std::string::npos) {
    // Removes the 11 characters of the name, then any separator left at either end:
    // "film,zerolatency" becomes "film". If nothing remains, the --tune option is left out
    // altogether.
    tune.erase(at, 11);
    while (!tune.empty() && (tune.back() == ',' || tune.back() == '+')) tune.pop_back();
    while (!tune.empty() && (tune.front() == ',' || tune.front() == '+')) tune.erase(0, 1);
    zero_latency = " --force-cfr --no-mbtree --rc-lookahead 0";
  }
  // The encoded video is discarded. Both output streams go to the log because x264 prints its
  // summary on standard error, and the frame rate is parsed from there.
  std::ostringstream cmd;
  cmd << "x264 --no-progress --preset " << o.preset << (tune.empty() ? "" : " --tune " + tune) << zero_latency
      << " --profile baseline --level 3.1"
      << " --bitrate " << o.bitrate << " --vbv-maxrate " << o.bitrate << " --vbv-bufsize " << o.bitrate
      << " --keyint infinite --bframes 0 --scenecut 0 --sync-lookahead 1 --threads "
      << o.threads << " --qpmin 0 --qpmax 51 --qpstep 2 --deblock 0:0 --fps " << o.fps
      << " -o /dev/null " << y4m << " >" << log << " 2>&1";
  double fps = 0;
  // A missing x264 also lands in the else branch, as the shell then exits with a non-zero status.
  if (system(cmd.str().c_str()) == 0) {
    std::ifstream in(log);
    std::string line, last;
    while (std::getline(in, line)) {
      if (line.find("encoded") != std::string::npos) last = line;
    }
    // "encoded 150 frames, 123.45 fps, 1500.00 kb/s"
    size_t comma = last.find(", ");
    // Skipping the comma and the space leaves "123.45 fps, ...", and atof stops at the blank,
    // giving 123.45. Without a summary line the result stays 0, which the caller treats as
    // failure.
    if (comma != std::string::npos) fps = std::atof(last.c_str() + comma + 2);
  } else {
    fprintf(stderr, "x264 command-line encoder failed or is not installed\n");
  }
  // rmdir removes only an empty directory, so both files have to go first.
  unlink(y4m.c_str());
  unlink(log.c_str());
  rmdir(dir);
  return fps;
}

}  // namespace

// Prepares all frames in memory, encodes them once under the clock, then decodes the collected
// images in several passes and prints the results. Returns 2 for bad arguments or an unknown codec
// and 1 if input or encoder setup fails. A failed --out write is only reported, since decoding
// works from memory.
int main(int argc, char** argv) {
  Options o;
  if (!ParseArgs(argc, argv, o)) return 2;
  std::unique_ptr<webrtc::VideoEncoder> encoder = MakeEncoder(o.codec);
  if (!encoder) {
    fprintf(stderr, "unknown codec %s\n", o.codec.c_str());
    return 2;
  }

  std::vector<VideoFrame> frames;
  if (!o.input.empty()) {
    if (!ReadY4m(o.input, o.width, o.height, o.frames, frames)) {
      fprintf(stderr, "cannot read %s\n", o.input.c_str());
      return 1;
    }
  } else {
    for (int i = 0; i < o.frames; ++i) frames.push_back(webrtc::test::MakePatternFrame(o.width, o.height, i));
  }
  for (size_t i = 0; i < frames.size(); ++i) {
    // RTP video time runs at 90 kHz, so at 30 fps the frames get 0, 3000, 6000 and so on. The
    // values must differ between frames, because decoded pictures are matched to their sources by
    // timestamp.
    frames[i].set_timestamp(static_cast<uint32_t>(i * 90000 / o.fps));
    frames[i].set_render_time_ms(static_cast<int64_t>(i * 1000 / o.fps));
  }

  const bool layered = o.codec != "x264" && o.codec != "x265";
  // Simulcast streams are independent, so only the full-size one at index 2 goes into the file.
  // For openh264svc the whole image is kept, as its layers belong to one stream.
  Sink sink(o.codec == "x264smc" || o.codec == "openh264smc" ? 2 : -1);
  webrtc::VideoCodec settings = Settings(o);
  encoder->RegisterEncodeCompleteCallback(&sink);
  if (encoder->InitEncode(&settings, o.threads, 1200) != 0) {
    fprintf(stderr, "encoder initialisation failed\n");
    return 1;
  }
  // The layered encoders are given the total rate here; the single-stream ones run with what
  // Settings put in the configuration.
  if (layered) {
    encoder->setSendQuality(6);
    encoder->SetRates(o.bitrate, o.fps);
  }
  const auto encode_start = Clock::now();
  for (const VideoFrame& frame : frames) encoder->Encode(frame, nullptr, nullptr);
  // Read before Release, so shutdown is not timed. Work that Sink does during an Encode call
  // counts as encoding time.
  const double encode_s = std::chrono::duration<double>(Clock::now() - encode_start).count();
  encoder->Release();

  if (!o.out.empty()) {
    FILE* f = fopen(o.out.c_str(), "wb");
    if (!f || fwrite(sink.elementary.data(), 1, sink.elementary.size(), f) != sink.elementary.size()) {
      fprintf(stderr, "cannot write %s\n", o.out.c_str());
    }
    if (f) fclose(f);
  }

  // Decode the written stream back (for simulcast: the top stream as written): timed passes that
  // only count the pictures, without and with the encoder's fragmentation header, then an untimed
  // pass that keeps them for the PSNR (copying 720p pictures into fresh memory costs more than
  // decoding them, and the first pass to touch that memory would pay for it).
  const webrtc::CodecSpecificInfo info =
      webrtc::test::InfoFor(o.codec == "x265" ? webrtc::kVideoCodecH265 : webrtc::kVideoCodecH264);
  const bool top_layer = o.codec == "x264smc" || o.codec == "openh264smc";
  // Each pass creates its own decoder, so no reference pictures carry over from an earlier one.
  // Only the Decode calls are timed; decoder setup and the preparation of images and headers are
  // left out.
  auto decode_all = [&](webrtc::DecodedImageCallback* callback, bool with_fragmentation) {
    std::unique_ptr<webrtc::VideoDecoder> decoder = MakeDecoder(o);
    decoder->RegisterDecodeCompleteCallback(callback);
    decoder->InitDecode(&settings, 1);
    double seconds = 0;
    for (const auto& captured : sink.collector.images) {
      // A copy, so that pointing it at the top stream below leaves the collected image as it was
      // for the next pass.
      webrtc::EncodedImage image = captured.image;
      webrtc::RTPFragmentationHeader fragmentation;
      if (top_layer) {
        image._buffer = captured.image.layerBuffers[2].data;
        image._length = captured.image.layerBuffers[2].length;
      } else {
        // Allocates the offset and length arrays, so it must come before they are filled. Each
        // collected fragment is an offset and length pair.
        fragmentation.VerifyAndAllocateFragmentationHeader(captured.fragments.size());
        for (size_t i = 0; i < captured.fragments.size(); ++i) {
          fragmentation.fragmentationOffset[i] = captured.fragments[i].first;
          fragmentation.fragmentationLength[i] = captured.fragments[i].second;
        }
      }
      // Simulcast passes no header in either case, so for those codecs the two decode rates
      // printed at the end measure the same work.
      const bool pass_header = with_fragmentation && !top_layer;
      const auto start = Clock::now();
      decoder->Decode(image, false, pass_header ? &fragmentation : nullptr, &info, 0);
      seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    return seconds;
  };
  FrameCounter counted, counted_fragmented;
  decode_all(&counted, false);  // warm-up
  // The counter adds up over passes. Without the reset, 150 decoded frames would be reported as
  // 300 and the frame rate would double.
  counted.frames = 0;
  const double decode_s = decode_all(&counted, false);
  const double fragmented_s = decode_all(&counted_fragmented, true);
  webrtc::test::DecodedCollector decoded;
  decode_all(&decoded, false);

  // Pairing by timestamp instead of position keeps the comparison right when a picture is missing:
  // one lost frame would otherwise shift all later pairs.
  std::map<uint32_t, size_t> by_timestamp;
  for (size_t i = 0; i < frames.size(); ++i) by_timestamp[frames[i].timestamp()] = i;
  double psnr_sum = 0;
  int psnr_count = 0;
  for (const VideoFrame& frame : decoded.frames) {
    auto it = by_timestamp.find(frame.timestamp());
    if (it == by_timestamp.end()) continue;
    // Averages the per-frame dB values over matched pictures only, so missing frames show up in
    // the printed count and not in the average.
    psnr_sum += webrtc::test::FramePsnr(frames[it->second], frame);
    ++psnr_count;
  }

  // Playing time of the clip, not time spent: 150 frames at 30 fps are 5 seconds, over which
  // 937500 bytes make 1500 kbit/s. For simulcast the bytes are those of the top stream alone,
  // while the printed target covers all three.
  const double seconds = static_cast<double>(frames.size()) / o.fps;
  printf("codec %s %dx%d, %zu frames, preset %s, tune %s, %d kbit/s target, %d threads\n", o.codec.c_str(),
         o.width, o.height, frames.size(), o.preset.c_str(), o.tune.c_str(), o.bitrate, o.threads);
  printf("encoded   %zu images, %.1f kbit/s, %.1f fps\n", sink.collector.images.size(),
         sink.bytes * 8.0 / 1000.0 / seconds, frames.size() / encode_s);
  printf("decoded   %d frames, %.1f fps; with the encoder's fragmentation header %.1f fps\n", counted.frames,
         decode_s > 0 ? counted.frames / decode_s : 0.0,
         fragmented_s > 0 ? counted_fragmented.frames / fragmented_s : 0.0);
  // With no matched picture this prints 0.00 instead of dividing by zero.
  printf("psnr      %.2f dB average over %d frames\n", psnr_count ? psnr_sum / psnr_count : 0.0, psnr_count);
  if (!o.out.empty()) printf("stream    %s (%zu bytes, Annex B)\n", o.out.c_str(), sink.elementary.size());

  if (o.compareX264) {
    if (o.codec != "x264") {
      fprintf(stderr, "--compare-x264 measures the single-stream x264 adapter only\n");
    } else {
      const double cli_fps = RunX264Cli(o, frames);
      const double adapter_fps = frames.size() / encode_s;
      if (cli_fps > 0) {
        // An adapter at 120 fps against 150 fps for the command line prints 80.0%. A rate of 0
        // means the command-line run failed and has already been reported where the cause is
        // known, so the line is skipped.
        printf("x264 cli  %.1f fps (adapter at %.1f%% of it)\n", cli_fps, 100.0 * adapter_fps / cli_fps);
      }
    }
  }
  return 0;
}
