/*
 * Saves a panel file from one dialog and loads it into another, checking that the Real Time Sample
 * option and one object's address, bit index and enabled flag come through. Saving the loaded
 * panel again must give the same bytes, and loading a missing file returns 0 and keeps the option.
 */
#include "panel/VitrelDlg.h"

#include "panel/SingleDigital.h"

#include <QApplication>
#include <QCheckBox>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

std::u16string U16(const fs::path& path) {
  const std::string text = path.string();
  // Each byte is widened to one UTF-16 unit, which keeps ASCII paths such as these intact.
  return std::u16string(text.begin(), text.end());
}

// The main window's file operations carry the check box both ways around the panel's sections.
TEST(VitrelDlgFile, TheCheckBoxAndTheWiringTravelThroughTheFile) {
  char pattern[] = "/tmp/vitrel-dlgfile-XXXXXX";
  // mkdtemp replaces the X's in place, so the pattern then holds the new directory's path.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern, first = dir / "first.xml", second = dir / "second.xml";

  CVitrelDlg source;
  source.SetRealTimeSample(true);
  auto& round = static_cast<CSingleDigital&>(*source.GetPanel().m_objects.at(1));
  round.m_wAddress = 0x1234;
  round.m_wBitIndex = 5;
  round.m_bEnabled = false;
  source.SavePanelFile(U16(first));
  EXPECT_NE(ReadBytes(first).find("<RealTimeSample>TRUE</RealTimeSample>"), std::string::npos);

  CVitrelDlg target;
  ASSERT_FALSE(target.IsRealTimeSample());
  EXPECT_EQ(target.LoadPanelFile(U16(first)), 1);
  EXPECT_TRUE(target.IsRealTimeSample());
  // Pending events run first, so a check box update queued to the window's thread has reached the
  // box.
  QApplication::processEvents();
  EXPECT_TRUE(target.m_checkRealTimeSample->isChecked());
  const auto& loaded = static_cast<const CSingleDigital&>(*target.GetPanel().m_objects.at(1));
  EXPECT_EQ(loaded.m_wAddress, 0x1234);
  EXPECT_EQ(loaded.m_wBitIndex, 5);
  EXPECT_FALSE(loaded.m_bEnabled);
  target.SavePanelFile(U16(second));
  // Identical bytes show the load restored everything the save writes.
  EXPECT_EQ(ReadBytes(second), ReadBytes(first));

  // A file without the option leaves the box as it is.
  EXPECT_EQ(target.LoadPanelFile(U16(dir / "absent.xml")), 0);
  EXPECT_TRUE(target.IsRealTimeSample());
  fs::remove_all(dir);
}

} // namespace
