// One audio and one 720p video session pair back to back over the in-memory link with SRTP:
// thread CPU time per second of media on the sending and on the receiving side. Built into one
// program with the RTP stack benchmarks, so both sets of figures come from the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "tests/platform/rtp/x264_test_stream.h"
#include "tests/rora/media_session/session_pair.h"

namespace media_test {
namespace {

void BM_SessionPairAudioAndVideo720p(benchmark::State& state) {
  static const std::vector<rtp_test::EncodedTestFrame> frames = rtp_test::EncodeX264Frames(1280, 720, 30, 1, true, 36);
  SessionPair pair({.mode = static_cast<int>(state.range(0)), .lossRate = 0.01, .capacityBps = 20000000});
  pair.a().video().setBitrateLimit(200, 1500, 2500);
  uint32_t audioIndex = 0;
  size_t frame = 0;
  pair.sim().Every(20, [&]() { pair.a().sendAudioFrame(audioIndex++); });
  pair.sim().Every(33, [&]() {
    const rtp_test::EncodedTestFrame& f = frames[frame++ % frames.size()];
    pair.a().sendVideoData(f.key, f.annexb);
  });
  pair.sim().RunFor(1000);  // warm up: first key frame, RTCP under way
  const int64_t send0 = pair.a().sendCpuNs, receive0 = pair.b().receiveCpuNs;
  int64_t mediaMs = 0;
  for (auto _ : state) {
    pair.sim().RunFor(1000);
    mediaMs += 1000;
  }
  const double mediaSeconds = mediaMs / 1000.0;
  state.counters["send_cpu_ms_per_media_s"] = (pair.a().sendCpuNs - send0) / 1e6 / mediaSeconds;
  state.counters["receive_cpu_ms_per_media_s"] = (pair.b().receiveCpuNs - receive0) / 1e6 / mediaSeconds;
  state.counters["audio_frames"] = static_cast<double>(pair.b().audioFrames.size());
}
BENCHMARK(BM_SessionPairAudioAndVideo720p)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace media_test
