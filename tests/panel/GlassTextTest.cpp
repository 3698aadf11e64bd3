#include "panel/GlassText.h"

#include "panel/MultiDigitalNumber.h"
#include "panel/ScaleLayout.h"
#include "panel/SingleDigital.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using ObjectList = std::vector<std::unique_ptr<CDigitalObject>>;

std::uint8_t Seg(std::string_view letters) {
  std::uint8_t bits = 0;
  for (const char letter : letters)
    bits = static_cast<std::uint8_t>(bits | 1u << (letter - 'a'));
  return bits;
}

TEST(GlassText, EachDigitReadsAsItsCharacter) {
  const std::pair<const char*, char> cases[] = {
      {"abcdef", '0'}, {"bc", '1'},     {"abdeg", '2'}, {"abcdg", '3'},   {"bcfg", '4'},
      {"acdfg", '5'},  {"acdefg", '6'}, {"abc", '7'},   {"abcdefg", '8'}, {"abcdfg", '9'},
      {"g", '-'},      {"abcefg", 'A'}, {"cdefg", 'b'}, {"adef", 'C'},    {"deg", 'c'},
      {"bcdeg", 'd'},  {"adefg", 'E'},  {"aefg", 'F'},  {"bcefg", 'H'},   {"cefg", 'h'},
      {"bcde", 'J'},   {"def", 'L'},    {"ceg", 'n'},   {"cdeg", 'o'},    {"abefg", 'P'},
      {"eg", 'r'},     {"defg", 't'},   {"bcdef", 'U'}, {"cde", 'u'},     {"bcdfg", 'y'},
      // Nothing lit is a blank; any other lit set is unreadable.
      {"", ' '},       {"a", '?'},      {"d", '?'},     {"abcd", '?'},    {"bcdefg", '?'},
      {"af", '?'},     {"abcfg", '?'},
  };
  for (const auto& [letters, character] : cases) {
    SCOPED_TRACE(letters);
    EXPECT_EQ(CGlassText::DigitCharacter(Seg(letters)), character);
  }
}

class GlassTextPanel : public ::testing::Test {
protected:
  void SetUp() override { AppendScaleObjects(m_objects); }

  CDigitalObject& Object(std::u16string_view name) {
    for (auto& object : m_objects) {
      if (object->m_strName == name)
        return *object;
    }
    throw std::logic_error("no such object");
  }

  // Darkens the whole glass, then lights what `lit` names: a single picture with any non-zero
  // value, a digit with its segments.
  void Show(std::initializer_list<std::pair<std::u16string_view, std::uint8_t>> lit) {
    for (auto& object : m_objects)
      SetLit(*object, 0);
    for (const auto& [name, value] : lit)
      SetLit(Object(name), value);
  }

  static void SetLit(CDigitalObject& object, std::uint8_t value) {
    if (object.GetTypeName() == CMultiDigitalNumber::kTypeName)
      static_cast<CMultiDigitalNumber&>(object).m_nSegLit = value;
    else
      static_cast<CSingleDigital&>(object).m_bLit = value != 0;
  }

  ObjectList m_objects;
};

TEST_F(GlassTextPanel, DefaultPanelReadsFromAddressZero) {
  EXPECT_EQ(CGlassText::Read(m_objects), "Auto Round -8:.8:.8:.8:.8:.8 g kg OZ Sec")
      << "everything starts lit";
  for (auto& object : m_objects)
    object->UpdateFromMemory({{0, 0x00}});
  EXPECT_EQ(CGlassText::Read(m_objects), "");
  for (auto& object : m_objects)
    object->UpdateFromMemory({{0, 0x01}});
  EXPECT_EQ(CGlassText::Read(m_objects), "Auto Round -8:.8:.8:.8:.8:.8 g kg OZ Sec");
}

TEST_F(GlassTextPanel, FieldsAndTheNumberAsAPersonReadsThem) {
  const std::uint8_t one = Seg("bc"), two = Seg("abdeg"), five = Seg("acdfg"), zero = Seg("abcdef");
  struct Case {
    const char* what;
    std::initializer_list<std::pair<std::u16string_view, std::uint8_t>> lit;
    const char* text;
  };
  const Case cases[] = {
      {"a weight: blanks at both ends go, minus in front, units after",
       {{u"Negative", 1}, {u"Number4", one}, {u"Dot4", 1}, {u"Number5", two}, {u"Number6", five},
        {u"KG", 1}},
       "-1.25 kg"},
      {"blanks inside the number stay", {{u"Number2", one}, {u"Number5", two}}, "1  2"},
      {"colon before point after the same digit", {{u"Number1", zero}, {u"Dot1", 1}, {u"DoubleDot1", 1}, {u"Number2", one}},
       "0:.1"},
      {"a colon after the last lit digit", {{u"Number3", one}, {u"DoubleDot3", 1}}, "1:"},
      {"a point alone", {{u"Dot5", 1}}, "."},
      {"the minus alone", {{u"Negative", 1}}, "-"},
      {"words and units only, in their order",
       {{u"Second", 1}, {u"OZ", 1}, {u"G", 1}, {u"Round", 1}, {u"Auto", 1}},
       "Auto Round g OZ Sec"},
      {"an unreadable digit", {{u"Number6", Seg("ad")}}, "?"},
      {"letters", {{u"Number1", Seg("abefg")}, {u"Number2", Seg("eg")}, {u"Number3", Seg("cdeg")}}, "Pro"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Show(c.lit);
    EXPECT_EQ(CGlassText::Read(m_objects), c.text);
  }
}

TEST_F(GlassTextPanel, DisabledPicturesReadAsUnlit) {
  Show({{u"Auto", 1}, {u"Negative", 1}, {u"Number5", Seg("bc")}, {u"Number6", Seg("bc")},
        {u"Dot5", 1}, {u"KG", 1}});
  EXPECT_EQ(CGlassText::Read(m_objects), "Auto -1.1 kg");
  for (const auto name : {u"Auto", u"Number6", u"Dot5", u"KG"})
    Object(name).m_bEnabled = false;
  EXPECT_EQ(CGlassText::Read(m_objects), "-1");

  // The snapshot keeps what the screen shows apart from what the object holds.
  const auto pictures = CGlassText::TakeSnapshot(m_objects);
  ASSERT_EQ(pictures.size(), kScaleObjectCount);
  EXPECT_EQ(pictures[0].strName, u"Auto");
  EXPECT_FALSE(pictures[0].bEnabled);
  EXPECT_EQ(pictures[0].nLit, 1);
  EXPECT_EQ(pictures[0].ShownLit(), 0);
  EXPECT_TRUE(pictures[22].bDigit);
  EXPECT_EQ(pictures[22].nLit, Seg("bc"));
}

} // namespace
