#include "panel/VitrelDlg.h"

#include "PanelTestSupport.h"
#include "WindowTestSupport.h"

#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace panel_test;

// The link's command thread reports memory, asks for the address list, the check box and the
// window handle, and ticks the check box itself now and then, while the window's thread
// repaints on the refresh tick, and the user clicks objects, Disable, Enable and the check box.
// None of it waits on the other thread, and afterwards the window shows the last report; then
// the command thread's quit ends the window.
TEST(PanelWindowThreads, CommandThreadWhileTheWindowPaintsAndTheUserClicks) {
  CVitrelDlg dialog;
  ASSERT_TRUE(ShowAndWait(dialog));

  std::atomic<bool> done{false};
  std::atomic<int> checkedReads{0};
  std::thread command([&] {
    std::vector<std::uint16_t> addresses;
    for (int report = 0; report < 3000; ++report) {
      dialog.ApplyMemoryValues({{0, static_cast<std::uint8_t>(report % 2 ? 0x00 : 0xFF)}});
      checkedReads += dialog.IsRealTimeSample() ? 1 : 0;
      dialog.CollectAddresses(addresses);
      if (report % 500 == 0)
        dialog.SetRealTimeSample(report % 1000 == 0);
      if (!dialog.IsWindowAlive() || dialog.GetWindowHandle() == 0)
        ADD_FAILURE() << "the window went away under the command thread";
    }
    dialog.ApplyMemoryValues({{0, 0x00}});
    done.store(true, std::memory_order_release);
  });

  CLCDMeter& panel = dialog.GetPanel();
  int round = 0;
  while (!done.load(std::memory_order_acquire) || round < 20) {
    dialog.OnTimer(CVitrelDlg::kRefreshTimerId);
    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(160 + 97 * (round % 6), 80));
    QTest::mouseClick(round % 2 ? dialog.m_btnEnable : dialog.m_btnDisable, Qt::LeftButton);
    QTest::mouseClick(dialog.m_checkRealTimeSample, Qt::LeftButton);
    QCoreApplication::processEvents();
    ++round;
  }
  command.join();
  QCoreApplication::processEvents();

  EXPECT_EQ(dialog.IsRealTimeSample(), dialog.m_checkRealTimeSample->isChecked());
  QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(5, 5));
  for (const auto& object : panel.m_objects)
    object->m_bEnabled = true;
  dialog.OnTimer(CVitrelDlg::kRefreshTimerId);
  // Everything is wired to bit 0 of address 0, which the last report cleared.
  EXPECT_EQ(Hex(OnScreen(panel).pixel(150, 25)), Hex(kWhite));

  // Last, the IDE's quit, queued from the command thread.
  std::thread([&] { dialog.PostQuit(); }).join();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.IsWindowAlive(); }, 5000));
  EXPECT_FALSE(dialog.isVisible());
}

} // namespace
