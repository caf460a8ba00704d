// The meeting's painter video view, one frame in and one paint out per iteration: a shown view
// scales each frame to its size on the frame's thread and paints it unscaled; a hidden one (as a
// paint after a resize) leaves the scaling to the painter. Arguments: frame width and height, view
// width and height.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench/kestro_process/pattern_frame.h"
#include "bench/qt_bench_main.h"
#include "kestro_process/source/ui/control/renderwidget.h"

namespace {

using kestro_bench::patternFrame;

void run(benchmark::State& state, bool shown) {
  const int fw = static_cast<int>(state.range(0)), fh = static_cast<int>(state.range(1));
  const int ww = static_cast<int>(state.range(2)), wh = static_cast<int>(state.range(3));
  kestro_native::RenderWidget view(nullptr, 5, nullptr, nullptr);
  view.setRenderMode(2);
  view.setFixedSize(ww, wh);
  if (shown) view.show();
  QApplication::processEvents();
  const webrtc::VideoFrame frame = patternFrame(fw, fh);
  QImage screen(ww, wh, QImage::Format_RGB32);
  for (auto _ : state) {
    view.renderFrame(frame);
    view.render(&screen);
    benchmark::DoNotOptimize(screen.constBits());
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ScaledOnFrameThread(benchmark::State& state) { run(state, true); }
void BM_ScaledByPainter(benchmark::State& state) { run(state, false); }

#define SIZES \
  Args({640, 360, 426, 240})->Args({480, 270, 316, 178})->Args({320, 180, 213, 120})->Args({320, 180, 426, 240})
BENCHMARK(BM_ScaledOnFrameThread)->SIZES->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScaledByPainter)->SIZES->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return runQtBenchmarks(argc, argv); }
