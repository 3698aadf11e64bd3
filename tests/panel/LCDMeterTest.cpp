#include "panel/LCDMeter.h"

#include "PanelTestSupport.h"
#include "WindowTestSupport.h"

#include "panel/DlgNumberProperty.h"
#include "panel/MultiDigitalNumber.h"
#include "panel/ScaleLayout.h"
#include "panel/SingleDigital.h"

#include <QPainter>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace panel_test;

constexpr QSize kPanelSize(795, 195);

void BuildScalePanel(CLCDMeter& panel) {
  panel.resize(kPanelSize);
  AppendScaleObjects(panel.m_objects);
}

// Two objects whose rectangles overlap around (60, 60): a digit first, then a point.
void BuildOverlappingPanel(CLCDMeter& panel) {
  panel.resize(kPanelSize);
  panel.m_objects.push_back(std::make_unique<CMultiDigitalNumber>(u"Digit", CRect{0, 0, 72, 129}));
  panel.m_objects.push_back(
      std::make_unique<CSingleDigital>(u"Point", CRect{50, 50, 100, 100}, 146, 147));
}

std::vector<std::string> SelectedNames(const CLCDMeter& panel) {
  std::vector<std::string> names;
  for (const auto& object : panel.m_objects) {
    if (object->m_bSelected)
      names.push_back(QString::fromStdU16String(object->m_strName).toStdString());
  }
  return names;
}

// The panel painted over an untouched image, through the paint's own path, for `clipBox`.
QImage Painted(CLCDMeter& panel, const QRect& clipBox) {
  QImage image = UntouchedImage(kPanelSize.width(), kPanelSize.height());
  QPainter painter(&image);
  panel.OnPaint(&painter, clipBox);
  return image;
}

QImage Painted(CLCDMeter& panel) { return Painted(panel, QRect(QPoint(0, 0), kPanelSize)); }

using Names = std::vector<std::string>;

TEST(LCDMeter, LeftClickSelectsExactlyTheObjectsUnderThePoint) {
  struct Case {
    const char* name;
    QPoint point;
    Names selected;
  } const cases[] = {
      {"top-left corner is inside", {34, 34}, {"Auto"}},
      {"right edge is outside", {112, 40}, {}},
      {"bottom edge is outside", {80, 65}, {}},
      {"below the short Dot2", {310, 152}, {}},
      {"inside the tall Dot3", {407, 152}, {"Dot3"}},
      {"last column and row of a digit", {199, 149}, {"Number1"}},
      {"a click elsewhere moves the selection", {760, 30}, {"KG"}},
      {"glass clears the selection", {5, 5}, {}},
  };
  CLCDMeter panel;
  BuildScalePanel(panel);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTest::mouseClick(&panel, Qt::LeftButton, {}, c.point);
    EXPECT_EQ(SelectedNames(panel), c.selected);
  }
  QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(34, 34));
  QTest::mouseClick(&panel, Qt::RightButton, {}, QPoint(5, 5));
  EXPECT_EQ(SelectedNames(panel), Names{"Auto"}) << "only the left button selects";
}

TEST(LCDMeter, OverlapsSelectAllAndDoubleClickOpensEachDialogInListOrder) {
  CLCDMeter panel;
  BuildOverlappingPanel(panel);
  QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(60, 60));
  EXPECT_EQ(SelectedNames(panel), (Names{"Digit", "Point"}));

  {
    CScopedModalAnswers answers; // leaves each dialog open: cancelled
    QTest::mouseDClick(&panel, Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_EQ(answers.m_dialogTitles, (Names{"Number Property", "Single Object Property"}));
    EXPECT_EQ(SelectedNames(panel), (Names{"Digit", "Point"}));
  }
  {
    CScopedModalAnswers answers;
    QTest::mouseDClick(&panel, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(answers.m_dialogTitles, Names{"Number Property"});
    EXPECT_EQ(SelectedNames(panel), Names{"Digit"});
    QTest::mouseDClick(&panel, Qt::LeftButton, {}, QPoint(150, 150));
    EXPECT_EQ(answers.m_dialogTitles.size(), 1u) << "a double click on glass opens nothing";
    EXPECT_EQ(SelectedNames(panel), Names{});
  }
}

TEST(LCDMeter, DoubleClickRewiresTheObjectThroughItsDialog) {
  CLCDMeter panel;
  BuildOverlappingPanel(panel);
  CScopedModalAnswers answers([](QDialog& dialog) {
    auto& number = static_cast<CDlgNumberProperty&>(dialog);
    number.m_editAddress->setText("0x1A");
    QTest::mouseClick(number.m_btnDefault, Qt::LeftButton);
    QTest::mouseClick(number.m_btnOk, Qt::LeftButton);
  });
  QTest::mouseDClick(&panel, Qt::LeftButton, {}, QPoint(20, 20));
  const auto& digit = static_cast<const CMultiDigitalNumber&>(*panel.m_objects[0]);
  EXPECT_EQ(digit.m_wAddress.load(), 0x1A);
  const std::uint16_t wiring[] = {4, 5, 6, 3, 2, 0, 1};
  for (std::size_t segment = 0; segment < CMultiDigitalNumber::kSegmentCount; ++segment)
    EXPECT_EQ(digit.m_wSegBitIndex[segment].load(), wiring[segment]) << segment;
}

// The frame of a selected object lies on the pixels just outside its rectangle: black dots on
// columns left - 1 and right and rows top - 1 and bottom, and nowhere else.
TEST(LCDMeter, SelectionFrameIsADottedLineJustOutsideTheRectangle) {
  CLCDMeter panel;
  BuildScalePanel(panel);
  const QImage unselected = Painted(panel);
  panel.OnLButtonDown(QPoint(160, 80)); // Number1: (128, 21, 200, 150)
  const QImage selected = Painted(panel);
  const CRect frame{127, 20, 201, 151};
  const CRect inside{128, 21, 200, 150};

  int blackOnSide[4] = {}; // left, right, top, bottom
  int gaps = 0;
  for (int y = 0; y < selected.height(); ++y) {
    for (int x = 0; x < selected.width(); ++x) {
      const bool onFrame = frame.PtInRect(x, y) && !inside.PtInRect(x, y);
      if (!onFrame) {
        ASSERT_EQ(Hex(selected.pixel(x, y)), Hex(unselected.pixel(x, y))) << x << ", " << y;
        continue;
      }
      if (selected.pixel(x, y) != kBlack) {
        ASSERT_EQ(Hex(selected.pixel(x, y)), Hex(unselected.pixel(x, y))) << x << ", " << y;
        ++gaps;
        continue;
      }
      blackOnSide[0] += x == frame.left;
      blackOnSide[1] += x == frame.right - 1;
      blackOnSide[2] += y == frame.top;
      blackOnSide[3] += y == frame.bottom - 1;
    }
  }
  for (int side = 0; side < 4; ++side)
    EXPECT_GT(blackOnSide[side], 20) << "side " << side;
  EXPECT_GT(gaps, 100) << "a dotted line, not a solid one";
}

TEST(LCDMeter, PaintCoversItsClipBoxOnly) {
  CLCDMeter panel;
  BuildScalePanel(panel);
  panel.OnLButtonDown(QPoint(160, 80));
  const QImage whole = Painted(panel);
  const QRect clipBox(100, 10, 150, 100);
  const QImage part = Painted(panel, clipBox);
  for (int y = 0; y < part.height(); ++y) {
    for (int x = 0; x < part.width(); ++x) {
      const QRgb expected = clipBox.contains(x, y) ? whole.pixel(x, y) : kUntouched;
      ASSERT_EQ(Hex(part.pixel(x, y)), Hex(expected)) << x << ", " << y;
    }
  }
}

TEST(LCDMeter, EmptyPanelPaintsWhiteAndWatchesNothing) {
  CLCDMeter panel;
  panel.resize(kPanelSize);
  const QImage image = Painted(panel);
  EXPECT_TRUE(OnlyRectIs(image, image, CRect{0, 0, kPanelSize.width(), kPanelSize.height()},
                         kWhite));
  std::vector<std::uint16_t> addresses{1, 2};
  panel.CollectAddresses(addresses);
  EXPECT_TRUE(addresses.empty());
}

// Each address once, at the place of the first object that has it: single pictures first,
// then the digits' addresses that no picture has. Enabled or not makes no difference.
TEST(LCDMeter, CollectAddressesListsEachAddressOnceSinglesFirst) {
  CLCDMeter panel;
  BuildScalePanel(panel);
  for (const auto& object : panel.m_objects) {
    const std::u16string& name = object->m_strName;
    if (object->GetTypeName() == CSingleDigital::kTypeName) {
      auto& single = static_cast<CSingleDigital&>(*object);
      single.m_wAddress = name == u"Round" ? 0x40 : name == u"Dot5" ? 0x7F : 0x10;
    } else {
      auto& digit = static_cast<CMultiDigitalNumber&>(*object);
      digit.m_wAddress = name == u"Number2" ? 0x40 : name == u"Number6" ? 0x05 : 0x20;
    }
    object->m_bEnabled = name != u"Dot5";
  }
  std::vector<std::uint16_t> addresses{0x99};
  panel.CollectAddresses(addresses);
  EXPECT_EQ(addresses, (std::vector<std::uint16_t>{0x10, 0x40, 0x7F, 0x20, 0x05}));
}

TEST(LCDMeter, OnDestroyDeletesEveryObject) {
  CLCDMeter panel;
  BuildScalePanel(panel);
  panel.OnDestroy();
  EXPECT_TRUE(panel.m_objects.empty());
  const QImage image = Painted(panel);
  EXPECT_TRUE(OnlyRectIs(image, image, CRect{0, 0, kPanelSize.width(), kPanelSize.height()},
                         kWhite));
}

} // namespace
