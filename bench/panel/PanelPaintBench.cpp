// What one paint of the scale panel costs against the floor of filling the same image white
// (the least any paint does), both taking turns in one run (bench/SideBySide.h). A frame is
// what a paint does: open a surface on the image, fill it white, draw every object. The fill
// opens a surface and fills. Counters fill_ms, frame_ms and frame/fill; state 0 is the fresh
// panel (all lit), 1 all dark, 2 all disabled.

#include "bench/SideBySide.h"
#include "panel/DrawSurface.h"
#include "panel/ScaleLayout.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 795;
constexpr int kHeight = 195;

enum PanelState { kAllLit, kAllUnlit, kAllDisabled };

std::vector<std::unique_ptr<CDigitalObject>> ScalePanel(PanelState panelState) {
  std::vector<std::unique_ptr<CDigitalObject>> objects;
  AppendScaleObjects(objects);
  for (const auto& object : objects) {
    if (panelState == kAllUnlit)
      object->UpdateFromMemory({{0, 0x00}}); // everything is wired to bit 0 of address 0
    if (panelState == kAllDisabled)
      object->m_bEnabled.store(false, std::memory_order_relaxed);
  }
  return objects;
}

void FillWhite(QImage& image, CDrawSurface& surface) {
  surface.FillSolidRect(0, 0, kWidth, kHeight, qRgb(255, 255, 255));
  benchmark::DoNotOptimize(image.constBits());
  benchmark::ClobberMemory();
}

void BM_PaintFrame_vs_WhiteFill(benchmark::State& state) {
  const auto objects = ScalePanel(static_cast<PanelState>(state.range(0)));
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  const BenchSide fill{"fill", [&] {
                         CDrawSurface surface(image);
                         FillWhite(image, surface);
                         return true;
                       }};
  const BenchSide frame{"frame", [&] {
                          CDrawSurface surface(image);
                          FillWhite(image, surface);
                          for (const auto& object : objects)
                            object->Draw(&surface);
                          benchmark::DoNotOptimize(image.constBits());
                          benchmark::ClobberMemory();
                          return true;
                        }};
  RunSideBySide(state, fill, frame);
}
BENCHMARK(BM_PaintFrame_vs_WhiteFill)
    ->ArgName("state")
    ->Arg(kAllLit)
    ->Arg(kAllUnlit)
    ->Arg(kAllDisabled)
    ->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
