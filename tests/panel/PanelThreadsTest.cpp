#include "panel/ScaleLayout.h"

#include "panel/DrawSurface.h"
#include "panel/GlassText.h"
#include "panel/PanelFile.h"
#include "panel/MultiDigitalNumber.h"
#include "panel/SingleDigital.h"

#include <QImage>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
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

// The glass read as text while the command thread flips the last digit between 2 and 4: each
// reading shows one of the two, never a mix of their segments (which would read '?').
TEST(PanelThreads, GlassTextNeverMixesTwoReports) {
  ObjectList objects;
  AppendScaleObjects(objects);
  for (const auto& object : objects)
    object->UpdateFromMemory({{0, 0x00}});
  auto& digit = static_cast<CMultiDigitalNumber&>(*objects.back());
  digit.m_wAddress = 0x40;
  for (std::uint16_t segment = 0; segment < 7; ++segment)
    digit.m_wSegBitIndex[segment] = segment;
  digit.UpdateFromMemory({{0x40, 0b101'1011}});

  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (std::uint32_t report = 0; !done.load(std::memory_order_relaxed); ++report)
      digit.UpdateFromMemory({{0x40, report % 2 ? 0b110'0110 : 0b101'1011}});
  });
  int mixed = 0;
  std::string firstMix;
  for (int reading = 0; reading < 3000; ++reading) {
    const std::string text = CGlassText::Read(objects);
    if (text != "2" && text != "4" && mixed++ == 0)
      firstMix = text;
  }
  done.store(true, std::memory_order_relaxed);
  writer.join();
  EXPECT_EQ(mixed, 0) << "first mixed reading: \"" << firstMix << '"';
}

// The command thread loads panel files (two wirings in turn) while the window's thread paints
// and reads the glass. Afterwards the objects hold the last file's wiring.
TEST(PanelThreads, PanelFileLoadsWhilePainting) {
  char pattern[] = "/tmp/vitrel-threads-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  const std::u16string files[2] = {u"/a.xml", u"/b.xml"};
  const std::string folder = dir.string();
  const std::u16string folder16(folder.begin(), folder.end());

  ObjectList objects;
  AppendScaleObjects(objects);
  for (int file = 0; file < 2; ++file) {
    for (const auto& object : objects) {
      Rewire(*object, static_cast<std::uint16_t>(file + 3));
      object->m_bEnabled.store(file == 0, std::memory_order_relaxed);
    }
    ASSERT_TRUE(CPanelFile::Save(folder16 + files[file], false, [&](CXmlDocument& doc) {
      return CPanelFile::SaveObjects(doc, objects);
    }));
  }

  std::atomic<bool> done{false};
  std::thread painter([&] {
    while (!done.load(std::memory_order_acquire)) {
      Paint(objects);
      CGlassText::Read(objects);
    }
  });
  for (int load = 0; load < 40; ++load) {
    const int result = CPanelFile::Load(
        folder16 + files[load % 2], [](bool) {},
        [&](CXmlDocument& doc) { return CPanelFile::LoadObjects(doc, objects); });
    EXPECT_EQ(result, 1);
  }
  done.store(true, std::memory_order_release);
  painter.join();

  const auto& single = static_cast<const CSingleDigital&>(*objects.front());
  EXPECT_EQ(single.m_wBitIndex, 4);
  EXPECT_FALSE(single.m_bEnabled);
  std::filesystem::remove_all(dir);
}

} // namespace
