// The one-to-one video path at 720p30 (encode -> packetize -> link -> jitter buffer -> decode)
// beside the codec adapters alone (encode + decode, with and without the encoder's fragmentation
// header handed to the decoder) in the same run: frames per second, CPU time per frame and the
// latency the path adds on a loss-free link.
//
//   video_pipeline_bench [frames] [width height]
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/media/video_decoder.h"
#include "platform/media/video_encoder.h"
#include "platform/rtc/time_utils.h"
#include "rora/webrtc/modules/video_coding/codecs/h264/h264.h"
#include "tests/support/video/video_pipeline.h"
#include "tests/support/video/video_test_support.h"

namespace {

double CpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct Result {
  double wall = 0;
  double cpu = 0;
  int frames = 0;
};

class Forwarder : public webrtc::EncodedImageCallback {
 public:
  Forwarder(webrtc::VideoDecoder* decoder, bool with_fragmentation)
      : decoder_(decoder), withFragmentation_(with_fragmentation) {}
  int32_t Encoded(const webrtc::EncodedImage& image, const webrtc::CodecSpecificInfo*,
                  const webrtc::RTPFragmentationHeader* fragmentation) override {
    webrtc::CodecSpecificInfo info = webrtc::test::InfoFor(webrtc::kVideoCodecH264);
    decoder_->Decode(image, false, withFragmentation_ ? fragmentation : nullptr, &info);
    return 0;
  }

 private:
  webrtc::VideoDecoder* decoder_;
  bool withFragmentation_;
};

// Counts decoded pictures (the path keeps no copies either).
class Counter : public webrtc::DecodedImageCallback {
 public:
  int32_t Decoded(webrtc::VideoFrame&) override {
    ++frames;
    return 0;
  }
  int frames = 0;
};

Result AdaptersAlone(const std::vector<webrtc::VideoFrame>& frames, int width, int height,
                     bool with_fragmentation) {
  webrtc::test::PipelineConfig config;
  config.width = width;
  config.height = height;
  config.start_kbps = 1500;
  const webrtc::VideoCodec codec = webrtc::test::PipelineCodecSettings(config);
  std::unique_ptr<webrtc::VideoEncoder> encoder(webrtc::H264Encoder::Create());
  std::unique_ptr<webrtc::VideoDecoder> decoder(webrtc::H264Decoder::Create());
  Counter decoded;
  decoder->InitDecode(&codec, 1);
  decoder->RegisterDecodeCompleteCallback(&decoded);
  Forwarder forwarder(decoder.get(), with_fragmentation);
  encoder->RegisterEncodeCompleteCallback(&forwarder);
  encoder->InitEncode(&codec, 1, 1200);
  Result r;
  const double wall0 = WallSeconds(), cpu0 = CpuSeconds();
  for (const auto& frame : frames) {
    webrtc::VideoFrame f = frame;
    f.set_render_time_ms(rtc::TimeMillis());
    encoder->Encode(f, nullptr, nullptr);
  }
  r.wall = WallSeconds() - wall0;
  r.cpu = CpuSeconds() - cpu0;
  r.frames = decoded.frames;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 150;
  const int width = argc > 3 ? std::atoi(argv[2]) : 1280;
  const int height = argc > 3 ? std::atoi(argv[3]) : 720;
  if (frames <= 0) frames = 150;

  std::vector<webrtc::VideoFrame> source;
  for (int i = 0; i < frames; ++i) {
    webrtc::VideoFrame f = webrtc::test::MakePatternFrame(width, height, i);
    f.set_timestamp(static_cast<uint32_t>(i * 3000));
    source.push_back(f);
  }

  AdaptersAlone(source, width, height, false);  // warm-up
  const Result alone = AdaptersAlone(source, width, height, false);
  const Result fragmented = AdaptersAlone(source, width, height, true);

  // Throughput: frames are sent back to back; the path decodes each as soon as it is due.
  webrtc::test::PipelineConfig config;
  config.width = width;
  config.height = height;
  config.start_kbps = 1500;
  config.min_playout_delay_ms = 0;
  config.render_stream = false;
  config.keep_pictures = false;
  Result path;
  {
    webrtc::test::VideoPipeline pipeline(config);
    const double wall0 = WallSeconds(), cpu0 = CpuSeconds();
    for (int i = 0; i < frames; ++i) {
      pipeline.SendPicture(source[i]);
      pipeline.Pump();
    }
    while (pipeline.decoded().size() < static_cast<size_t>(frames) && WallSeconds() - wall0 < 60) {
      pipeline.Pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    path.wall = WallSeconds() - wall0;
    path.cpu = CpuSeconds() - cpu0;
    path.frames = static_cast<int>(pipeline.decoded().size());
  }

  // Latency: frames paced at 30 per second; time from handing a frame to the encoder until the
  // path has decoded it.
  std::vector<double> latency_ms;
  {
    webrtc::test::VideoPipeline pipeline(config);
    const int paced = std::min(frames, 90);
    for (int i = 0; i < paced; ++i) {
      const double sent = WallSeconds();
      pipeline.SendPicture(source[i]);
      while (pipeline.decoded().size() < static_cast<size_t>(i + 1) && WallSeconds() - sent < 1.0) {
        pipeline.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      latency_ms.push_back((WallSeconds() - sent) * 1000.0);
      const double next = sent + 1.0 / 30.0;
      while (WallSeconds() < next) {
        pipeline.Pump();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
    }
  }
  std::sort(latency_ms.begin(), latency_ms.end());
  const double median = latency_ms.empty() ? 0 : latency_ms[latency_ms.size() / 2];
  const double p95 = latency_ms.empty() ? 0 : latency_ms[latency_ms.size() * 95 / 100];
  const double adapter_ms = alone.frames ? alone.wall * 1000.0 / alone.frames : 0;

  std::printf("video_pipeline_bench %dx%d, %d frames\n", width, height, frames);
  std::printf("  adapters alone : %6.1f fps, %6.2f ms CPU/frame (%d decoded)\n", alone.frames / alone.wall,
              alone.cpu * 1000.0 / std::max(1, alone.frames), alone.frames);
  std::printf("  with fragments : %6.1f fps, %6.2f ms CPU/frame (%d decoded)\n",
              fragmented.frames / fragmented.wall, fragmented.cpu * 1000.0 / std::max(1, fragmented.frames),
              fragmented.frames);
  std::printf("  whole path     : %6.1f fps, %6.2f ms CPU/frame (%d decoded)\n", path.frames / path.wall,
              path.cpu * 1000.0 / std::max(1, path.frames), path.frames);
  std::printf("  CPU added      : %+6.1f %% (goal < 10 %%)\n", (path.cpu / alone.cpu - 1.0) * 100.0);
  std::printf("  latency        : median %.1f ms, p95 %.1f ms; added over encode+decode %.1f ms (goal < %.1f ms)\n",
              median, p95, median - adapter_ms, 1000.0 / 30.0);
  return 0;
}
