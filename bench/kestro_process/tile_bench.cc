// The meeting window's tiles, repainted as frames come: a grid of nine participants with names,
// host and muted marks, a speaker's border and the signal bars; each iteration hands every partner
// a frame and repaints its tile as the window does on the frame's repaint request (or repaints
// only, the GUI thread's part).
// Arguments: window width and height.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/kestro_process/pattern_frame.h"
#include "bench/qt_bench_main.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "kestro_process/source/ui/main/kestrowindow.h"
#include "tests/support/fake_ui/kestro_ui_events_stub.h"

namespace {

using kestro_bench::patternFrame;

std::shared_ptr<kestro_native::KestroUserInfo> member(uint32_t peerId) {
  auto u = std::make_shared<kestro_native::KestroUserInfo>();
  u->peerId = peerId;
  u->id = "m" + std::to_string(peerId);
  u->name = "Member number " + std::to_string(peerId);
  u->videoOn = true;
  u->audioOn = peerId % 2 == 0;
  return u;
}

void run(benchmark::State& state, bool frames) {
  testing_support::KestroUiEventsStub events;
  kestro_native::UIExecutor::instance();
  kestro_native::KestroWindow window(&events);
  window.resize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  window.updateLocalPartner(member(1));
  std::vector<int> partners;
  for (uint32_t id = 5; id < 13; ++id) {
    window.addPartner(member(id), false);
    partners.push_back(static_cast<int>(id));
  }
  window.show();
  QApplication::processEvents();
  window.changeToGridView();
  window.onNewPartnerTimeout();
  window.changeMainSpeaker(7);
  QApplication::processEvents();
  const webrtc::VideoFrame frame = patternFrame(480, 270);
  for (int id : partners) {
    window.renderPartnerFrame(id, frame);
    window.repaintPartner(id);
  }
  QApplication::processEvents();
  for (auto _ : state) {
    for (int id : partners) {
      if (frames) window.renderPartnerFrame(id, frame);
      window.repaintPartner(id);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(partners.size()));
}

// The GUI thread's part: the repaints alone, of the frames the tiles hold.
void BM_GridTileRepaints(benchmark::State& state) { run(state, false); }
// With each frame's conversion and scaling on the frame's thread before it.
void BM_GridTileFramesAndRepaints(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_GridTileRepaints)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GridTileFramesAndRepaints)->Args({1280, 720})->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return runQtBenchmarks(argc, argv); }
