#include "panel/ScaleLayout.h"

#include "panel/DrawSurface.h"
#include "panel/MultiDigitalNumber.h"
#include "panel/SingleDigital.h"

#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

using ObjectList = std::vector<std::unique_ptr<CDigitalObject>>;

QImage Paint(const ObjectList& objects) {
  QImage image(795, 195, QImage::Format_RGB32);
  image.fill(Qt::white);
  CDrawSurface surface(image);
  for (const auto& object : objects)
    object->Draw(&surface);
  return image;
}

void Rewire(CDigitalObject& object, std::uint16_t bitIndex) {
  if (object.GetTypeName() == CSingleDigital::kTypeName) {
    static_cast<CSingleDigital&>(object).m_wBitIndex.store(bitIndex, std::memory_order_relaxed);
    return;
  }
  for (auto& segment : static_cast<CMultiDigitalNumber&>(object).m_wSegBitIndex)
    segment.store(bitIndex, std::memory_order_relaxed);
}

// The link's command thread applies memory reports, re-wires bits and switches objects off and
// on, while the window's thread paints the same objects without a lock. Afterwards the panel
// shows exactly what the last report and wiring say.
TEST(PanelThreads, MemoryReportsWhilePainting) {
  ObjectList objects;
  AppendScaleObjects(objects);
  const QImage allLit = Paint(objects);

  std::atomic<bool> done{false};
  std::thread painter([&] {
    int frames = 0;
    while (!done.load(std::memory_order_acquire) || frames < 10) {
      Paint(objects);
      ++frames;
    }
  });

  constexpr int kReports = 2000;
  for (int report = 0; report < kReports; ++report) {
    const RamValueMap values{{0, static_cast<std::uint8_t>(report % 2 ? 0xFF : 0x00)}};
    for (const auto& object : objects) {
      object->UpdateFromMemory(values);
      object->m_bEnabled.store(report % 3 != 0, std::memory_order_relaxed);
      Rewire(*object, static_cast<std::uint16_t>(report % 9));
    }
  }
  done.store(true, std::memory_order_release);
  painter.join();

  for (const auto& object : objects) {
    Rewire(*object, 0);
    object->m_bEnabled.store(true, std::memory_order_relaxed);
    object->UpdateFromMemory({{0, 0x01}});
  }
  EXPECT_EQ(Paint(objects), allLit);
}

// A paint racing a memory report shows the old digit or the new one, never half of each. The
// writer flips one digit between 2 and 4, which differ in five segments, as fast as it can;
// every paint must show exactly one of the two.
TEST(PanelThreads, PaintNeverShowsHalfOfADigit) {
  constexpr std::uint8_t kTwo = 0b101'1011;  // a, b, d, e, g
  constexpr std::uint8_t kFour = 0b110'0110; // b, c, f, g
  // The middle pixel of segments a to g, for a digit whose corner is the image's.
  constexpr std::array<QPoint, 7> kSegmentMiddles{{
      {35, 6}, {64, 35}, {64, 93}, {35, 122}, {6, 93}, {6, 35}, {35, 64}}};

  CMultiDigitalNumber digit(u"Number1", {0, 0, 72, 129});
  digit.m_wAddress = 0x40;
  for (std::uint16_t segment = 0; segment < 7; ++segment)
    digit.m_wSegBitIndex[segment] = segment;
  digit.UpdateFromMemory({{0x40, kTwo}});

  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (std::uint32_t report = 0; !done.load(std::memory_order_relaxed); ++report)
      digit.UpdateFromMemory({{0x40, report % 2 ? kFour : kTwo}});
  });

  constexpr int kFrames = 3000;
  int mixed = 0;
  std::uint8_t firstMix = 0;
  QImage image(72, 129, QImage::Format_RGB32);
  for (int frame = 0; frame < kFrames; ++frame) {
    image.fill(Qt::white);
    {
      CDrawSurface surface(image);
      digit.Draw(&surface);
    }
    std::uint8_t shown = 0;
    for (std::size_t segment = 0; segment < 7; ++segment) {
      if (image.pixel(kSegmentMiddles[segment]) == qRgb(0, 0, 0))
        shown |= static_cast<std::uint8_t>(1u << segment);
    }
    if (shown != kTwo && shown != kFour && mixed++ == 0)
      firstMix = shown;
  }
  done.store(true, std::memory_order_relaxed);
  writer.join();

  EXPECT_EQ(mixed, 0) << "first mixed paint showed segments " << int{firstMix};
}

} // namespace
