// The main window on a real X server (run under Xvfb by CTest): it maps without a title bar,
// shows the whole panel, and a click on a digit followed by Disable puts the grey ghost and the
// selection frame on the screen, as read back from the X server.
//
// With VITREL_SCREENSHOT set to a file name, the screen's picture of the window at the end is
// written there as PNG.

#include "panel/VitrelDlg.h"

#include "PanelTestSupport.h"
#include "WindowTestSupport.h"

#include "panel/MultiDigitalNumber.h"
#include "panel/SingleDigital.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>

#include <gtest/gtest.h>

#ifdef VITREL_HAVE_XCB
#include <xcb/xcb.h>
#endif

#include <cstdlib>
#include <memory>

namespace {

using namespace panel_test;

constexpr QPoint kNumber1Inside(160, 80);
constexpr QPoint kNumber1SegmentA(150, 25); // in segment a of Number1
constexpr QRect kPanelArea(0, 0, 795, 160); // every object lies here

// What the X server shows of `widget` now, read from the root window.
QImage FromServer(QWidget& widget) {
  const QPoint origin = widget.mapToGlobal(QPoint(0, 0));
  return widget.screen()
      ->grabWindow(0, origin.x(), origin.y(), widget.width(), widget.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// Segments a to g lit by the digits 0 to 9, bit n for segment a + n.
constexpr std::uint8_t kDigitSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                             0x6D, 0x7D, 0x07, 0x7F, 0x6F};
// The usual wiring of a digit's byte, segments a to g.
constexpr std::uint16_t kWiring[7] = {4, 5, 6, 3, 2, 0, 1};

std::uint8_t DigitByte(int digit) {
  std::uint8_t value = 0;
  for (int segment = 0; segment < 7; ++segment) {
    if (kDigitSegments[digit] >> segment & 1)
      value |= static_cast<std::uint8_t>(1u << kWiring[segment]);
  }
  return value;
}

// Wires digit i to address 0x10 + i and the pictures to bits of 0x20 (Auto bit 0, KG bit 1,
// Dot3 bit 2, the rest bit 7), then reports "12345" on digits 2 to 6 with Auto, kg and Dot3 on.
void ShowReading(CLCDMeter& panel) {
  RamValueMap values{{0x20, 0x07}};
  int digit = 0;
  for (const auto& object : panel.m_objects) {
    if (object->GetTypeName() == CMultiDigitalNumber::kTypeName) {
      auto& number = static_cast<CMultiDigitalNumber&>(*object);
      const auto address = static_cast<std::uint16_t>(0x10 + digit);
      number.m_wAddress = address;
      for (int segment = 0; segment < 7; ++segment)
        number.m_wSegBitIndex[segment] = kWiring[segment];
      values.try_emplace(address, digit == 0 ? 0 : DigitByte(digit));
      ++digit;
      continue;
    }
    auto& single = static_cast<CSingleDigital&>(*object);
    const std::u16string& name = single.m_strName;
    single.m_wAddress = 0x20;
    single.m_wBitIndex = name == u"Auto" ? 0 : name == u"KG" ? 1 : name == u"Dot3" ? 2 : 7;
  }
  for (const auto& object : panel.m_objects)
    object->UpdateFromMemory(values);
}

#ifdef VITREL_HAVE_XCB
// The Motif hints Qt leaves for the window manager: whether the window asked for no
// decorations at all (flags bit 1 set, decorations 0).
std::optional<bool> AskedForNoDecorations(QWidget& window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr)
    return std::nullopt;
  xcb_connection_t* connection = x11->connection();
  const char name[] = "_MOTIF_WM_HINTS";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
  if (atom == nullptr)
    return std::nullopt;
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atomGuard(atom, &std::free);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection,
      xcb_get_property(connection, 0, static_cast<xcb_window_t>(window.winId()), atom->atom,
                       XCB_GET_PROPERTY_TYPE_ANY, 0, 5),
      nullptr);
  if (reply == nullptr)
    return std::nullopt;
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> replyGuard(reply, &std::free);
  if (reply->format != 32 || xcb_get_property_value_length(reply) < 12)
    return false; // no hints: the window manager would decorate it
  const auto* hints = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
  constexpr std::uint32_t kDecorationsFlag = 1u << 1;
  return (hints[0] & kDecorationsFlag) != 0 && hints[2] == 0;
}
#endif

TEST(RealWindow, ShowsTheWholePanelAndTheGhostOfADisabledDigit) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "this test needs a real X server";
  CVitrelDlg dialog;
  ASSERT_TRUE(ShowAndWait(dialog));
  dialog.activateWindow();
  QTest::qWait(200);

#ifdef VITREL_HAVE_XCB
  const auto noDecorations = AskedForNoDecorations(dialog);
  ASSERT_TRUE(noDecorations.has_value());
  EXPECT_TRUE(*noDecorations) << "the window asks for a title bar";
#endif
  EXPECT_EQ(dialog.frameGeometry(), dialog.geometry());

  // The whole panel is on screen, exactly as the panel paints it.
  CLCDMeter& panel = dialog.GetPanel();
  QImage expected = UntouchedImage(panel.width(), panel.height());
  {
    QPainter painter(&expected);
    panel.OnPaint(&painter, panel.rect());
  }
  const QImage shown = FromServer(panel);
  ASSERT_GE(shown.width(), kPanelArea.width());
  ASSERT_GE(shown.height(), kPanelArea.height());
  EXPECT_EQ(shown.copy(kPanelArea), expected.copy(kPanelArea));

  // Digits 1 to 5 after the first, the point after the third, Auto and kg; then Number1
  // selected and disabled.
  ShowReading(panel);
  dialog.OnTimer(CVitrelDlg::kRefreshTimerId);
  QTest::mouseClick(&panel, Qt::LeftButton, {}, kNumber1Inside);
  QTest::mouseClick(dialog.m_btnDisable, Qt::LeftButton);
  QTest::qWait(300);

  const QImage ghost = FromServer(panel);
  EXPECT_EQ(Hex(ghost.pixel(kNumber1SegmentA)), Hex(kGhost)) << "the disabled digit's ghost";
  EXPECT_EQ(Hex(ghost.pixel(128 + 60 + 4, 21 + 30)), Hex(kGhost)) << "segment b";
  EXPECT_EQ(Hex(ghost.pixel(225 + 30, 21 + 5)), Hex(kWhite)) << "Number2's dark segment a";
  EXPECT_EQ(Hex(ghost.pixel(225 + 64, 21 + 30)), Hex(kBlack)) << "Number2's lit segment b";
  EXPECT_EQ(Hex(ghost.pixel(322 + 30, 21 + 5)), Hex(kBlack)) << "Number3's lit segment a";
  int frameDots = 0;
  for (int x = 127; x <= 200; ++x)
    frameDots += ghost.pixel(x, 20) == kBlack ? 1 : 0;
  EXPECT_GT(frameDots, 20) << "the selection frame above Number1";

  if (const char* path = std::getenv("VITREL_SCREENSHOT")) {
    EXPECT_TRUE(FromServer(dialog).save(QString::fromLocal8Bit(path), "PNG"));
  }
}

} // namespace
