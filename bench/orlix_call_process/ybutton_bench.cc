// Painting a call button only scales a prepared picture; preparing the pictures is the one-off cost.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>

#include <cstdlib>

#include "bench/qt_bench_main.h"
#include "orlix_call_process/source/ui/control/ybutton.h"

namespace {

// Draws a filled circle on a transparent square. The one-pixel inset keeps the antialiased rim
// inside the image, and the painter has to end before the image is converted.
QPixmap picture(int side, QColor colour) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(colour);
  painter.drawEllipse(image.rect().adjusted(1, 1, -1, -1));
  painter.end();
  return QPixmap::fromImage(image);
}

void BM_InitRoundIcon(benchmark::State& state) {
  // These two pictures are made once, outside the timed loop; the button and the checked picture
  // are made anew in each iteration and count towards its time.
  const QPixmap unchecked = picture(96, Qt::blue), disabled = picture(96, Qt::gray);
  for (auto _ : state) {
    rora_call::YButton button(nullptr);
    QPixmap checked = picture(96, Qt::red);
    button.initRoundIcon(checked, unchecked, QPixmap(), disabled, QSize(48, 48), 2.0);
    benchmark::DoNotOptimize(button.statePixmap(0).cacheKey());
  }
}
BENCHMARK(BM_InitRoundIcon);

// One paint per iteration, alternating the normal and the hovered icon size.
void BM_PaintButton(benchmark::State& state) {
  rora_call::YButton button(nullptr);
  QPixmap checked = picture(96, Qt::red);
  button.initRoundIcon(checked, picture(96, Qt::blue), QPixmap(), picture(96, Qt::gray), QSize(48, 48), 2.0);
  // Argument 1 measures painting after startWaitToAnimate(), argument 0 without it.
  if (state.range(0)) button.startWaitToAnimate();
  // Allocated once, after initRoundIcon, so that iterations pay for painting and not for the
  // image.
  QImage target(button.size(), QImage::Format_ARGB32_Premultiplied);
  bool grown = false;
  for (auto _ : state) {
    button.setIconSize(grown ? button.hoverIconSize() : button.normalIconSize());
    grown = !grown;
    button.render(&target);
    // Makes the compiler treat the painted pixels as observed, so the writes cannot be dropped.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PaintButton)->Arg(0)->Arg(1);

}  // namespace

int main(int argc, char** argv) { return runQtBenchmarks(argc, argv); }
