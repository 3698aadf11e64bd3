// One refresh tick of the main window against the frame drawing it is built on, and what the
// idle window costs while memory reports stream in.
//
// BM_RefreshTickVsFrameDrawing takes turns, in the same run and on the same panel:
//   tick  - CVitrelDlg::OnTimer with the refresh timer's id on the shown window (Qt offscreen
//           platform): the panel repainted at once through its off-screen surface (white glass,
//           23 objects, frames, the objects again) and copied into the window's backing store,
//           then the events that follow served (the strip's three controls repaint);
//   frame - the scale panel's frame alone: a surface opened on a 795 x 195 image, filled white
//           and the 23 objects drawn, as the panel objects' own paint benchmark does.
//   Counters: tick_us and frame_us per operation, and their ratio tick_per_frame.
// BM_IdleWindowCpu shows the window for 30 s while another thread applies a memory report every
// millisecond (the command thread's side of 1,000 reports a second; the link's threads are not
// part of it). Counters: CPU time of the window's thread, of the reporting thread and of the
// whole process, as a percentage of one core over the wall time, and the refresh ticks seen.

#include "panel/DrawSurface.h"
#include "panel/ScaleLayout.h"
#include "panel/VitrelDlg.h"

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrameWidth = 795;
constexpr int kFrameHeight = 195;

double Microseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::micro>(duration).count();
}

void ServeEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void ShowAndSettle(CVitrelDlg& dialog) {
  dialog.show();
  for (int round = 0; round < 10; ++round)
    ServeEvents();
}

void DrawFrame(const std::vector<std::unique_ptr<CDigitalObject>>& objects, QImage& image) {
  CDrawSurface surface(image);
  surface.FillSolidRect(0, 0, kFrameWidth, kFrameHeight, qRgb(255, 255, 255));
  for (const auto& object : objects)
    object->Draw(&surface);
}

void BM_RefreshTickVsFrameDrawing(benchmark::State& state) {
  CVitrelDlg dialog;
  ShowAndSettle(dialog);
  const auto& objects = dialog.GetPanel().m_objects;
  QImage image(kFrameWidth, kFrameHeight, QImage::Format_RGB32);
  Clock::duration tickTime{}, frameTime{};
  for (auto _ : state) {
    const auto start = Clock::now();
    dialog.OnTimer(CVitrelDlg::kRefreshTimerId);
    ServeEvents();
    const auto ticked = Clock::now();
    DrawFrame(objects, image);
    benchmark::DoNotOptimize(image.constBits());
    benchmark::ClobberMemory();
    const auto drawn = Clock::now();
    tickTime += ticked - start;
    frameTime += drawn - ticked;
  }
  const double ticks = static_cast<double>(state.iterations());
  state.counters["tick_us"] = Microseconds(tickTime) / ticks;
  state.counters["frame_us"] = Microseconds(frameTime) / ticks;
  state.counters["tick_per_frame"] =
      Microseconds(tickTime) / std::max(Microseconds(frameTime), 1e-9);
}
BENCHMARK(BM_RefreshTickVsFrameDrawing)->Unit(benchmark::kMicrosecond);

double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void BM_IdleWindowCpu(benchmark::State& state) {
  constexpr auto kRun = std::chrono::seconds(30);
  for (auto _ : state) {
    CVitrelDlg dialog;
    ShowAndSettle(dialog);
    int ticks = 0;
    dialog.SetRefreshObserver([&ticks] { ++ticks; });

    std::atomic<bool> stop{false};
    std::atomic<double> reporterCpu{0};
    std::atomic<long> reports{0};
    const double processStart = ProcessCpuSeconds();
    const double windowStart = ThreadCpuSeconds();
    const auto wallStart = Clock::now();
    std::thread reporter([&] {
      const double cpuStart = ThreadCpuSeconds();
      auto next = Clock::now();
      std::uint8_t value = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        dialog.ApplyMemoryValues({{0, value++}, {1, value}});
        reports.fetch_add(1, std::memory_order_relaxed);
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
      }
      reporterCpu = ThreadCpuSeconds() - cpuStart;
    });
    QEventLoop loop;
    QTimer::singleShot(kRun, &loop, &QEventLoop::quit);
    loop.exec();
    const double windowCpu = ThreadCpuSeconds() - windowStart;
    stop = true;
    reporter.join();
    const double wall = std::chrono::duration<double>(Clock::now() - wallStart).count();
    const double processCpu = ProcessCpuSeconds() - processStart;

    state.counters["window_cpu_pct"] = 100.0 * windowCpu / wall;
    state.counters["reporter_cpu_pct"] = 100.0 * reporterCpu / wall;
    state.counters["process_cpu_pct"] = 100.0 * processCpu / wall;
    state.counters["reports_per_s"] = static_cast<double>(reports) / wall;
    state.counters["ticks"] = ticks;
  }
}
BENCHMARK(BM_IdleWindowCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
