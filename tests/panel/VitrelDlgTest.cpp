#include "panel/VitrelDlg.h"

#include "PanelTestSupport.h"
#include "WindowTestSupport.h"

#include "panel/MultiDigitalNumber.h"
#include "panel/ScaleLayout.h"
#include "panel/SingleDigital.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace panel_test;

// A point inside segment a (top bar) of digit Number1, drawn at (138..187, 23..30).
constexpr QPoint kNumber1SegmentA(150, 25);
constexpr QPoint kNumber1Inside(160, 80);

CDigitalObject& ObjectNamed(CVitrelDlg& dialog, std::u16string_view name) {
  for (const auto& object : dialog.GetPanel().m_objects) {
    if (object->m_strName == name)
      return *object;
  }
  ADD_FAILURE() << "no such object";
  return *dialog.GetPanel().m_objects.front();
}

TEST(VitrelDlg, BuildsTheStripAndTheWholePanel) {
  CVitrelDlg dialog;
  EXPECT_TRUE(dialog.IsWindowAlive());
  EXPECT_NE(dialog.GetWindowHandle(), 0u);
  EXPECT_EQ(dialog.GetWindowHandle(), static_cast<std::uint32_t>(dialog.winId()));
  EXPECT_GE(dialog.width(), 795);
  EXPECT_GE(dialog.height(), CVitrelDlg::kStripHeight + 160);
  EXPECT_EQ(dialog.GetPanel().geometry(),
            QRect(0, CVitrelDlg::kStripHeight, dialog.width(),
                  dialog.height() - CVitrelDlg::kStripHeight));
  EXPECT_EQ(dialog.GetPanel().m_objects.size(), kScaleObjectCount);
  EXPECT_EQ(dialog.GetPanel().objectName(), "9999");
  EXPECT_EQ(dialog.m_btnEnable->text(), "Enable");
  EXPECT_EQ(dialog.m_btnDisable->text(), "Disable");
  EXPECT_EQ(dialog.m_checkRealTimeSample->text(), "Real Time Sample");
  // The strip as the window template places it, in its 9-point dialog units (7 x 15 pixels).
  EXPECT_EQ(dialog.m_btnEnable->geometry(), QRect(12, 6, 70, 28));
  EXPECT_EQ(dialog.m_btnDisable->geometry(), QRect(95, 6, 70, 28));
  EXPECT_EQ(dialog.m_checkRealTimeSample->pos(), QPoint(212, 9));
  EXPECT_FALSE(dialog.m_checkRealTimeSample->isChecked());
  EXPECT_FALSE(dialog.IsRealTimeSample());
  EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
  EXPECT_FALSE(dialog.windowIcon().isNull());
}

TEST(VitrelDlg, ResizeKeepsThePanelUnderTheStripAndTheObjectsInPlace) {
  CVitrelDlg dialog;
  ASSERT_TRUE(ShowAndWait(dialog));
  const CRect kgBefore = ObjectNamed(dialog, u"KG").m_rect;
  for (const QSize size : {QSize(600, 150), QSize(1000, 400)}) {
    SCOPED_TRACE(size.width());
    dialog.resize(size);
    EXPECT_EQ(dialog.GetPanel().geometry(),
              QRect(0, CVitrelDlg::kStripHeight, size.width(),
                    size.height() - CVitrelDlg::kStripHeight));
  }
  EXPECT_EQ(dialog.GetPanel().m_objects.size(), kScaleObjectCount);
  EXPECT_EQ(ObjectNamed(dialog, u"KG").m_rect, kgBefore);
}

// Enable and Disable act on the selected objects only, and repaint the panel either way.
TEST(VitrelDlg, EnableAndDisableActOnTheSelection) {
  struct Case {
    const char* name;
    QPoint click; // in the panel; outside every object selects nothing
    bool pressDisable;
    int disabledAfter; // objects disabled after the press, over the whole sequence
  } const cases[] = {
      {"disable the selected digit", kNumber1Inside, true, 1},
      {"disable with nothing selected", QPoint(5, 5), true, 1},
      {"enable with nothing selected", QPoint(5, 5), false, 1},
      {"enable the selected digit again", kNumber1Inside, false, 0},
  };
  CVitrelDlg dialog;
  ASSERT_TRUE(ShowAndWait(dialog));
  CPaintCounter paints(dialog.GetPanel());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialog.GetPanel().OnLButtonDown(c.click);
    QTest::qWait(20);
    const int paintsBefore = paints.m_nPaints;
    QTest::mouseClick(c.pressDisable ? dialog.m_btnDisable : dialog.m_btnEnable, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints.m_nPaints > paintsBefore; }, 2000));
    int disabled = 0;
    for (const auto& object : dialog.GetPanel().m_objects)
      disabled += object->m_bEnabled.load() ? 0 : 1;
    EXPECT_EQ(disabled, c.disabledAfter);
  }
}

TEST(VitrelDlg, DisableShowsTheGhostAndEnableTheStateMemoryLastReported) {
  CVitrelDlg dialog;
  ASSERT_TRUE(ShowAndWait(dialog));
  CLCDMeter& panel = dialog.GetPanel();
  QTest::mouseClick(&panel, Qt::LeftButton, {}, kNumber1Inside);
  QTest::mouseClick(dialog.m_btnDisable, Qt::LeftButton);
  QTest::qWait(50);
  EXPECT_EQ(Hex(OnScreen(panel).pixel(kNumber1SegmentA)), Hex(kGhost));

  dialog.ApplyMemoryValues({{0, 0x00}}); // every segment dark while disabled
  dialog.OnTimer(CVitrelDlg::kRefreshTimerId);
  EXPECT_EQ(Hex(OnScreen(panel).pixel(kNumber1SegmentA)), Hex(kGhost));

  QTest::mouseClick(dialog.m_btnEnable, Qt::LeftButton);
  QTest::qWait(50);
  EXPECT_EQ(Hex(OnScreen(panel).pixel(kNumber1SegmentA)), Hex(kWhite));
}

// Memory reports change state only; the refresh tick brings them on screen, the newest only.
TEST(VitrelDlg, RefreshTickShowsTheValuesAppliedSinceTheLastTick) {
  CVitrelDlg dialog;
  ASSERT_TRUE(ShowAndWait(dialog));
  CLCDMeter& panel = dialog.GetPanel();
  QTest::qWait(50);
  CPaintCounter paints(panel);
  int observed = 0;
  QRgb observedPixel = 0;
  dialog.SetRefreshObserver([&] {
    ++observed;
    observedPixel = OnScreen(panel).pixel(kNumber1SegmentA);
  });

  dialog.ApplyMemoryValues({{0, 0x00}});
  QTest::qWait(20);
  EXPECT_EQ(Hex(OnScreen(panel).pixel(kNumber1SegmentA)), Hex(kBlack)) << "shown before the tick";

  dialog.OnTimer(CVitrelDlg::kRefreshTimerId - 1); // any other timer changes nothing
  EXPECT_EQ(paints.m_nPaints, 0);
  EXPECT_EQ(observed, 0);
  EXPECT_EQ(Hex(OnScreen(panel).pixel(kNumber1SegmentA)), Hex(kBlack));

  dialog.OnTimer(CVitrelDlg::kRefreshTimerId);
  EXPECT_EQ(observed, 1);
  EXPECT_EQ(Hex(observedPixel), Hex(kWhite)) << "the observer sees this tick on screen";

  // Two reports between ticks: only the second shows.
  dialog.ApplyMemoryValues({{0, 0x00}});
  dialog.ApplyMemoryValues({{0, 0x01}});
  dialog.OnTimer(CVitrelDlg::kRefreshTimerId);
  EXPECT_EQ(Hex(OnScreen(panel).pixel(kNumber1SegmentA)), Hex(kBlack));
}

TEST(VitrelDlg, RefreshTimerTicksOnItsOwn) {
  CVitrelDlg dialog;
  ASSERT_TRUE(ShowAndWait(dialog));
  int observed = 0;
  dialog.SetRefreshObserver([&] { ++observed; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return observed >= 1; }, 3000));
}

class CMoveRecordingDlg : public CVitrelDlg {
public:
  using CVitrelDlg::CVitrelDlg;
  int m_nMoves = 0;

protected:
  bool StartSystemMove() override {
    ++m_nMoves;
    return true;
  }
};

TEST(VitrelDlg, StripPressMovesTheWindowUnlessTheOwnerIsVevo) {
  struct Case {
    int ownerKind;
    int moves;
  } const cases[] = {{CVitrelDlg::kOwnerNone, 1}, {CVitrelDlg::kOwnerVevo, 0},
                     {CVitrelDlg::kOwnerRuvoro, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ownerKind);
    CMoveRecordingDlg dialog(c.ownerKind);
    ASSERT_TRUE(ShowAndWait(dialog));
    // The strip right of the check box, then a press on the panel, which never moves.
    QTest::mousePress(&dialog, Qt::LeftButton, {}, QPoint(500, 15));
    QTest::mouseRelease(&dialog, Qt::LeftButton, {}, QPoint(500, 15));
    QTest::mouseClick(&dialog.GetPanel(), Qt::LeftButton, {}, QPoint(500, 100));
    EXPECT_EQ(dialog.m_nMoves, c.moves);
  }
}

TEST(VitrelDlg, RealTimeSampleMirrorFollowsTheBoxAtOnce) {
  CVitrelDlg dialog;
  ASSERT_TRUE(ShowAndWait(dialog));
  QTest::mouseClick(dialog.m_checkRealTimeSample, Qt::LeftButton);
  EXPECT_TRUE(dialog.m_checkRealTimeSample->isChecked());
  EXPECT_TRUE(dialog.IsRealTimeSample());
  QTest::mouseClick(dialog.m_checkRealTimeSample, Qt::LeftButton);
  EXPECT_FALSE(dialog.IsRealTimeSample());

  // From another thread: the answer changes at once, the box on the window's thread.
  std::thread([&] { dialog.SetRealTimeSample(true); }).join();
  EXPECT_TRUE(dialog.IsRealTimeSample());
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.m_checkRealTimeSample->isChecked(); }, 2000));
  dialog.SetRealTimeSample(false); // on the window's thread, the box at once
  EXPECT_FALSE(dialog.m_checkRealTimeSample->isChecked());
  EXPECT_FALSE(dialog.IsRealTimeSample());
}

// Runs the dialog modally with `end` scheduled inside the run; a run still going after five
// seconds is ended by force and reported.
int RunUntilEnded(CVitrelDlg& dialog, const std::function<void()>& end, bool& forced) {
  QTimer::singleShot(0, &dialog, end);
  QTimer::singleShot(5000, &dialog, [&] {
    forced = true;
    for (int run = 0; run < 16 && QApplication::activeModalWidget() != nullptr; ++run)
      QApplication::activeModalWidget()->close();
    dialog.QDialog::done(QDialog::Accepted);
  });
  return dialog.exec();
}

TEST(VitrelDlg, ModalRunEndsByQuitEscapeAndClose) {
  struct Case {
    const char* name;
    std::function<void(CVitrelDlg&)> end;
  } const cases[] = {
      {"quit from the command thread",
       [](CVitrelDlg& d) { std::thread([&d] { d.PostQuit(); }).join(); }},
      {"Esc", [](CVitrelDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
      {"the window manager's close", [](CVitrelDlg& d) { d.close(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVitrelDlg dialog;
    bool forced = false;
    RunUntilEnded(dialog, [&] { c.end(dialog); }, forced);
    EXPECT_FALSE(forced);
    EXPECT_FALSE(dialog.IsWindowAlive());
    // The objects outlive the run, until the window object goes.
    EXPECT_EQ(dialog.GetPanel().m_objects.size(), kScaleObjectCount);
    dialog.ApplyMemoryValues({{0, 0}});
  }
}

// A quit while a property dialog and its message box are open ends them too, as the object's
// dialog would otherwise keep the display up after the IDE asked it to go.
TEST(VitrelDlg, QuitEndsTheDialogsOpenInsideTheRun) {
  CVitrelDlg dialog;
  CSingleDigital& autoPicture = static_cast<CSingleDigital&>(ObjectNamed(dialog, u"Auto"));
  autoPicture.m_wBitIndex = 3;
  bool forced = false;
  bool dialogOpened = false;
  const int result = RunUntilEnded(
      dialog,
      [&] {
        // Inside the run: a double click opens the picture's dialog, whose OK with a bad
        // address opens a message box; the quit arrives while both are up.
        QTimer::singleShot(100, [&] {
          auto* properties = QApplication::activeModalWidget();
          dialogOpened = properties != nullptr && properties != &dialog;
          if (auto* edit = properties ? properties->findChild<QLineEdit*>("1002") : nullptr) {
            edit->setText("G");
            QTimer::singleShot(100, [&] { std::thread([&] { dialog.PostQuit(); }).join(); });
            QTest::mouseClick(properties->findChild<QPushButton*>("1"), Qt::LeftButton);
          }
        });
        QTest::mouseDClick(&dialog.GetPanel(), Qt::LeftButton, {}, QPoint(40, 40));
      },
      forced);
  EXPECT_TRUE(dialogOpened);
  EXPECT_FALSE(forced);
  EXPECT_EQ(result, QDialog::Rejected);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(autoPicture.m_wBitIndex.load(), 3) << "an ended dialog stores nothing";
}

TEST(VitrelDlg, QuitPostedBeforeTheRunEndsItAtOnce) {
  CVitrelDlg dialog;
  std::thread([&] { dialog.PostQuit(); }).join();
  QCoreApplication::processEvents();
  bool forced = false;
  RunUntilEnded(dialog, [] {}, forced);
  EXPECT_FALSE(forced);
}

TEST(VitrelDlg, CollectAddressesAndMemoryReportsReachThePanel) {
  CVitrelDlg dialog;
  auto& objects = dialog.GetPanel().m_objects;
  static_cast<CMultiDigitalNumber&>(ObjectNamed(dialog, u"Number6")).m_wAddress = 0x30;
  static_cast<CSingleDigital&>(ObjectNamed(dialog, u"Auto")).m_wAddress = 0x20;
  std::vector<std::uint16_t> addresses{7, 7, 7};
  dialog.CollectAddresses(addresses);
  EXPECT_EQ(addresses, (std::vector<std::uint16_t>{0x20, 0x00, 0x30}));

  dialog.ApplyMemoryValues({{0x30, 0x00}});
  for (const auto& object : objects) {
    const bool isNumber6 = object->m_strName == u"Number6";
    if (object->GetTypeName() == CMultiDigitalNumber::kTypeName) {
      EXPECT_EQ(static_cast<CMultiDigitalNumber&>(*object).GetLitSegments() == 0, isNumber6);
    }
  }
}

} // namespace
