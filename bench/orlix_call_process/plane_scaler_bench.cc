// The call view's bilinear I420 scale of one frame and the meeting view's bilinear scale of one
// converted frame: libyuv's, and the views' own column-table scalers that give the same bytes.
// Arguments: source width and height, view width and height.
#include <benchmark/benchmark.h>
#include <libyuv/scale.h>
#include <libyuv/scale_argb.h>

#include <cstdint>
#include <vector>

#include "orlix_call_process/source/ui/control/plane_scaler.h"

namespace {

struct Frames {
  int sw, sh, dw, dh, csw, csh, cdw, cdh;
  std::vector<uint8_t> src, dst;
  explicit Frames(const benchmark::State& state)
      : sw(int(state.range(0))), sh(int(state.range(1))), dw(int(state.range(2))), dh(int(state.range(3))),
        csw((sw + 1) / 2), csh((sh + 1) / 2), cdw((dw + 1) / 2), cdh((dh + 1) / 2),
        src(size_t(sw) * sh + 2 * size_t(csw) * csh), dst(size_t(dw) * dh + 2 * size_t(cdw) * cdh) {
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 31 + i / 640);
  }
  const uint8_t* su() const { return src.data() + size_t(sw) * sh; }
  const uint8_t* sv() const { return su() + size_t(csw) * csh; }
  uint8_t* du() { return dst.data() + size_t(dw) * dh; }
  uint8_t* dv() { return du() + size_t(cdw) * cdh; }
};

void BM_Libyuv(benchmark::State& state) {
  Frames f(state);
  for (auto _ : state) {
    libyuv::I420Scale(f.src.data(), f.sw, f.su(), f.csw, f.sv(), f.csw, f.sw, f.sh, f.dst.data(), f.dw, f.du(), f.cdw,
                      f.dv(), f.cdw, f.dw, f.dh, libyuv::kFilterBilinear);
    benchmark::DoNotOptimize(f.dst.data());
  }
}

void BM_ColumnTables(benchmark::State& state) {
  Frames f(state);
  rora_call::PlaneScaler luma, chroma;
  for (auto _ : state) {
    luma.scale(f.src.data(), f.sw, f.sw, f.sh, f.dst.data(), f.dw, f.dw, f.dh);
    chroma.scale(f.su(), f.csw, f.csw, f.csh, f.du(), f.cdw, f.cdw, f.cdh);
    chroma.scale(f.sv(), f.csw, f.csw, f.csh, f.dv(), f.cdw, f.cdw, f.cdh);
    benchmark::DoNotOptimize(f.dst.data());
  }
}

struct Pixels {
  int sw, sh, dw, dh;
  std::vector<uint8_t> src, dst;
  explicit Pixels(const benchmark::State& state)
      : sw(int(state.range(0))), sh(int(state.range(1))), dw(int(state.range(2))), dh(int(state.range(3))),
        src(size_t(4) * sw * sh), dst(size_t(4) * dw * dh) {
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 31 + i / 1280);
  }
};

void BM_ArgbLibyuv(benchmark::State& state) {
  Pixels p(state);
  for (auto _ : state) {
    libyuv::ARGBScale(p.src.data(), 4 * p.sw, p.sw, p.sh, p.dst.data(), 4 * p.dw, p.dw, p.dh, libyuv::kFilterBilinear);
    benchmark::DoNotOptimize(p.dst.data());
  }
}

void BM_ArgbTables(benchmark::State& state) {
  Pixels p(state);
  rora_call::ArgbScaler scaler;
  for (auto _ : state) {
    scaler.scale(p.src.data(), 4 * p.sw, p.sw, p.sh, p.dst.data(), 4 * p.dw, p.dw, p.dh);
    benchmark::DoNotOptimize(p.dst.data());
  }
}

// A meeting tile from the small and the large layer of a partner's video.
#define TILES Args({320, 178, 256, 142})->Args({640, 356, 256, 142})
BENCHMARK(BM_ArgbLibyuv)->TILES->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArgbTables)->TILES->Unit(benchmark::kMicrosecond);

// The partner view of a call window, a group call tile, the local preview (left to libyuv).
#define SIZES Args({618, 360, 600, 350})->Args({640, 360, 363, 204})->Args({1280, 716, 170, 95})
BENCHMARK(BM_Libyuv)->SIZES->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColumnTables)->SIZES->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
