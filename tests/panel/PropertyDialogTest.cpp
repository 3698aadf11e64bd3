/*
 * Tests the address parser and the two property dialogs that EditProperties opens for a single
 * picture and for a digit. Each flow test constructs an object and gives CScopedModalAnswers a
 * callback. The callback runs while the dialog is modal: it records what the dialog shows, plays
 * the user's edits and presses OK or Cancel. It then records where focus stays if the dialog did
 * not close. After EditProperties returns, the test checks the messages shown and the fields the
 * object now holds. The last tests check the dialogs' lists, titles, object names and layout.
 */
#include "panel/DlgNumberProperty.h"
#include "panel/DlgSingleObjectProperty.h"
#include "panel/MultiDigitalNumber.h"
#include "panel/ParseHexAddress.h"
#include "panel/SingleDigital.h"

#include "WindowTestSupport.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace {

using namespace panel_test;

// Texts of the message boxes that a refused OK shows, compared word for word.
const std::string kBitIndexUnset = "Must set the Bit Index of this segment";
const std::string kAddressInvalid = "Please fill the [Address] correctlly!";

// An optional 0x or 0X prefix is accepted, and empty text is 0. Text that is only a prefix, has
// spaces or a sign, or has a non-hex character is refused. Extra digits keep the low 32 bits:
// "123456789" loses its leading 1 and gives 0x23456789.
TEST(ParseHexAddress, ReadsTheDialogsAddressTexts) {
  struct Case {
    const char16_t* text;
    std::optional<std::uint32_t> value;
  } const cases[] = {
      {u"1a", 0x1A},          {u"1A", 0x1A},          {u"0x1A", 0x1A},
      {u"0X1a", 0x1A},        {u"", 0},               {u"0x0", 0},
      {u"0x", std::nullopt},  {u" 1A", std::nullopt}, {u"1A ", std::nullopt},
      {u"-1", std::nullopt},  {u"G", std::nullopt},   {u"0x0x1", std::nullopt},
      {u"x1", std::nullopt},  {u"12345", 0x12345},    {u"123456789", 0x23456789},
      {u"FFFFFFFF", 0xFFFFFFFF}, {u"fedcba98", 0xFEDCBA98},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QString::fromStdU16String(c.text).toStdString());
    EXPECT_EQ(ParseHexAddress(c.text), c.value);
  }
}

// The focused widget's object name. The dialogs use control ids such as "1002" as names, and an
// empty string means nothing has focus.
std::string FocusId(const QDialog& dialog) {
  const QWidget* focus = dialog.focusWidget();
  return focus ? focus->objectName().toStdString() : std::string();
}

// Sets the selection directly, without any key or mouse input.
void Pick(QComboBox* combo, int position) { combo->setCurrentIndex(position); }

// Typed over whatever the box's field shows, as a user does; the list's selection stays.
void Type(QComboBox* combo, const char* text) {
  // Selecting first makes the typed text replace the field rather than add to it, while the list's
  // current index stays as it was.
  combo->lineEdit()->selectAll();
  QTest::keyClicks(combo->lineEdit(), QString::fromLatin1(text));
}

// One run of the single picture's dialog from a double click's EditProperties: what it shows
// when it opens, what the user does, and what the object holds afterwards.
TEST(DlgSingleObjectProperty, FlowsFromOpenToObject) {
  // Checks the single picture's dialog from opening to closing for one case at a time.
  struct Case {
    const char* name;
    std::uint16_t address;
    std::uint16_t bitIndex;
    std::function<void(CDlgSingleObjectProperty&)> user;
    // What the dialog showed when it opened.
    const char* shownAddress;
    // The bit list's current index, where −1 means no entry is selected.
    int shownBitIndex;
    // What the OK press said, where focus stayed, and what the object holds afterwards.
    std::string message;
    std::string focus;
    std::uint16_t addressAfter;
    std::uint16_t bitIndexAfter;
  } const cases[] = {
      {"OK keeps what was shown", 0x1A, 3, nullptr, "001A", 3, "", "", 0x1A, 3},
      {"new address and bit", 0, 0,
       [](auto& d) {
         d.m_editAddress->setText("0X1a");
         Pick(d.m_comboBitIndex, 6);
       },
       "0000", 0, "", "", 0x1A, 6},
      {"extra digits keep the low 16 bits", 0, 0, [](auto& d) { d.m_editAddress->setText("123456789"); },
       "0000", 0, "", "", 0x6789, 0},
      {"empty address is 0", 0x55, 1, [](auto& d) { d.m_editAddress->setText(""); }, "0055", 1,
       "", "", 0, 1},
      {"stored bit 8 opens unselected and OK is refused", 0x10, 8, nullptr, "0010", -1,
       kBitIndexUnset, "1006", 0x10, 8},
      {"a refused address keeps the object", 0x10, 2,
       [](auto& d) {
         Pick(d.m_comboBitIndex, 5);
         d.m_editAddress->setText(" 1A");
       },
       "0010", 2, kAddressInvalid, "1002", 0x10, 2},
      {"0x alone is refused", 0x10, 2, [](auto& d) { d.m_editAddress->setText("0x"); }, "0010",
       2, kAddressInvalid, "1002", 0x10, 2},
      // The box shows what was typed; OK must take that or refuse, never the old entry.
      {"a typed entry is the bit", 0x10, 4, [](auto& d) { Type(d.m_comboBitIndex, "7"); },
       "0010", 4, "", "", 0x10, 7},
      {"typed text that is no entry is refused", 0x10, 4,
       [](auto& d) { Type(d.m_comboBitIndex, "9"); }, "0010", 4, kBitIndexUnset, "1006", 0x10, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh object each case, so no case sees another's edits.
    CSingleDigital object(u"Auto", CRect{34, 34, 112, 65}, 131, 143);
    object.m_wAddress = c.address;
    object.m_wBitIndex = c.bitIndex;
    std::string shownAddress, focus;
    // −2 can't come from the combo box, so it shows whether the callback ran at all.
    int shownBitIndex = -2;
    CScopedModalAnswers answers([&](QDialog& dialog) {
      auto& d = static_cast<CDlgSingleObjectProperty&>(dialog);
      shownAddress = d.m_editAddress->text().toStdString();
      shownBitIndex = d.m_comboBitIndex->currentIndex();
      if (c.user)
        c.user(d);
      QTest::mouseClick(d.m_btnOk, Qt::LeftButton);
      // The dialog stays visible only when OK was refused, so focus is recorded only then.
      focus = d.isVisible() ? FocusId(d) : "";
    });
    // Returns after the callback's button press closes the dialog. A refused OK leaves it open
    // until CScopedModalAnswers ends it, and the cases expect the object unchanged then.
    object.EditProperties();
    EXPECT_EQ(shownAddress, c.shownAddress);
    EXPECT_EQ(shownBitIndex, c.shownBitIndex);
    EXPECT_EQ(answers.m_messages, c.message.empty() ? std::vector<std::string>{}
                                                    : std::vector<std::string>{c.message});
    if (!c.message.empty()) {
      EXPECT_EQ(answers.m_captions, std::vector<std::string>{"Vitrel"});
    }
    EXPECT_EQ(focus, c.focus);
    EXPECT_EQ(object.m_wAddress.load(), c.addressAfter);
    EXPECT_EQ(object.m_wBitIndex.load(), c.bitIndexAfter);
  }
}

// The bit list must offer exactly "0" to "7" in positions 0 to 7. Cancel must drop both the typed
// address and the picked bit.
TEST(DlgSingleObjectProperty, OffersTheEightBitsInOrderAndCancelChangesNothing) {
  CSingleDigital object(u"Auto", CRect{34, 34, 112, 65}, 131, 143);
  object.m_wAddress = 0x20;
  object.m_wBitIndex = 4;
  CScopedModalAnswers answers([](QDialog& dialog) {
    auto& d = static_cast<CDlgSingleObjectProperty&>(dialog);
    ASSERT_EQ(d.m_comboBitIndex->count(), 8);
    for (int position = 0; position < 8; ++position)
      EXPECT_EQ(d.m_comboBitIndex->itemText(position), QString::number(position));
    d.m_editAddress->setText("7F");
    Pick(d.m_comboBitIndex, 1);
    QTest::mouseClick(d.m_btnCancel, Qt::LeftButton);
  });
  object.EditProperties();
  EXPECT_EQ(answers.m_dialogTitles, std::vector<std::string>{"Single Object Property"});
  EXPECT_EQ(object.m_wAddress.load(), 0x20);
  EXPECT_EQ(object.m_wBitIndex.load(), 4);
}

// Each label ends clear of the box it names, in the font the dialog shows.
TEST(DlgSingleObjectProperty, LabelsStandClearOfTheirBoxes) {
  // OnInitDialog lays out the controls without showing the dialog, so geometry can be read
  // directly.
  CDlgSingleObjectProperty dialog;
  dialog.OnInitDialog();
  const auto labelNamed = [&](const char* text) -> QRect {
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
      if (label->text() == text)
        return label->geometry();
    }
    ADD_FAILURE() << "no label " << text;
    return {};
  };
  // QRect::right() is the label's last pixel column, so this requires at least two clear columns
  // before the box.
  EXPECT_LT(labelNamed("Address:").right() + 2, dialog.m_editAddress->x());
  EXPECT_LT(labelNamed("Bit Index:").right() + 2, dialog.m_comboBitIndex->x());
}

using Wiring = std::array<std::uint16_t, CMultiDigitalNumber::kSegmentCount>;
// The wiring the Default button sets, given for segments a to g.
constexpr Wiring kDefaultWiring{4, 5, 6, 3, 2, 0, 1};
constexpr Wiring kAllBit7{7, 7, 7, 7, 7, 7, 7};
// 8 lies past the list's eight entries, so every box opens with no entry selected.
constexpr Wiring kAllBit8{8, 8, 8, 8, 8, 8, 8};

TEST(DlgNumberProperty, FlowsFromOpenToObject) {
  struct Case {
    const char* name;
    Wiring wiring;
    std::function<void(CDlgNumberProperty&)> user;
    bool pressOk; // else Cancel
    std::string message;
    std::string focus;
    std::uint16_t addressAfter;
    Wiring wiringAfter;
  } const cases[] = {
      {"Default then Cancel changes nothing", kAllBit7,
       [](auto& d) { QTest::mouseClick(d.m_btnDefault, Qt::LeftButton); }, false, "", "", 0x42,
       kAllBit7},
      {"Default then OK wires the usual way at the shown address", kAllBit7,
       [](auto& d) { QTest::mouseClick(d.m_btnDefault, Qt::LeftButton); }, true, "", "", 0x42,
       kDefaultWiring},
      {"bit 8 opens unselected and OK is refused", kAllBit8, nullptr, true, kBitIndexUnset, "1006",
       0x42, kAllBit8},
      {"first unset segment gets the focus before the address is read", kAllBit8,
       [](auto& d) {
         // Sets segments a to c only. The OK check then stops at d, whose box is "1009", before
         // the bad address "zz" is looked at.
         for (int segment = 0; segment < 3; ++segment)
           Pick(d.m_comboSeg[segment], segment);
         d.m_editAddress->setText("zz");
       },
       true, kBitIndexUnset, "1009", 0x42, kAllBit8},
      {"a refused address after every segment is set", kAllBit7,
       [](auto& d) { d.m_editAddress->setText("-1"); }, true, kAddressInvalid, "1002", 0x42,
       kAllBit7},
      {"new address", kAllBit7, [](auto& d) { d.m_editAddress->setText("0xBEEF"); }, true, "", "",
       0xBEEF, kAllBit7},
      {"a segment's typed text that is no entry is refused", kAllBit7,
       [](auto& d) { Type(d.m_comboSeg[2], "12"); }, true, kBitIndexUnset, "1008", 0x42,
       kAllBit7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMultiDigitalNumber digit(u"Number1", CRect{128, 21, 200, 150});
    digit.m_wAddress = 0x42;
    for (std::size_t segment = 0; segment < c.wiring.size(); ++segment)
      digit.m_wSegBitIndex[segment] = c.wiring[segment];
    std::string focus;
    CScopedModalAnswers answers([&](QDialog& dialog) {
      auto& d = static_cast<CDlgNumberProperty&>(dialog);
      // The address is shown as four upper-case hex digits, so 0x42 appears as "0042".
      EXPECT_EQ(d.m_editAddress->text(), "0042");
      for (std::size_t segment = 0; segment < c.wiring.size(); ++segment) {
        // Stored bits 0 to 7 select the matching entry, and anything above shows no selection.
        const int shown = c.wiring[segment] < 8 ? c.wiring[segment] : -1;
        EXPECT_EQ(d.m_comboSeg[segment]->currentIndex(), shown) << segment;
      }
      if (c.user)
        c.user(d);
      QTest::mouseClick(c.pressOk ? d.m_btnOk : d.m_btnCancel, Qt::LeftButton);
      focus = d.isVisible() ? FocusId(d) : "";
    });
    digit.EditProperties();
    EXPECT_EQ(answers.m_messages, c.message.empty() ? std::vector<std::string>{}
                                                    : std::vector<std::string>{c.message});
    EXPECT_EQ(focus, c.focus);
    EXPECT_EQ(digit.m_wAddress.load(), c.addressAfter);
    for (std::size_t segment = 0; segment < c.wiringAfter.size(); ++segment)
      EXPECT_EQ(digit.m_wSegBitIndex[segment].load(), c.wiringAfter[segment]) << segment;
  }
}

TEST(DlgNumberProperty, ShowsThePictureAndTheSevenBoxesAroundIt) {
  CDlgNumberProperty dialog;
  dialog.OnInitDialog();
  // Box names for segments a to g in order. The flow test's focus ids come from these: segment c's
  // box is "1008".
  const std::array<const char*, 7> ids{"1006", "1007", "1008", "1009", "1010", "1011", "1012"};
  for (std::size_t segment = 0; segment < ids.size(); ++segment) {
    EXPECT_EQ(dialog.m_comboSeg[segment]->objectName(), ids[segment]);
    EXPECT_EQ(dialog.m_comboSeg[segment]->count(), 8);
  }
  // Box a above box g, box b right of box f: each stands by its segment.
  EXPECT_LT(dialog.m_comboSeg[0]->y(), dialog.m_comboSeg[6]->y());
  EXPECT_GT(dialog.m_comboSeg[1]->x(), dialog.m_comboSeg[5]->x());
  EXPECT_EQ(dialog.windowTitle(), "Number Property");
}

} // namespace
