#include "panel/VitrelDlg.h"

#include "panel/MultiDigitalNumber.h"
#include "panel/ScaleLayout.h"
#include "panel/SingleDigital.h"

#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

TEST(VitrelDlg, BuildsTheStripAndTheWholePanel) {
  CVitrelDlg dialog;
  EXPECT_TRUE(dialog.IsWindowAlive());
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
  EXPECT_FALSE(dialog.IsRealTimeSample());
  EXPECT_TRUE(dialog.windowFlags().testFlag(Qt::FramelessWindowHint));
}

} // namespace
