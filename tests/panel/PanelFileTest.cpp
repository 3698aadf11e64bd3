/*
 * Tests how the panel file is written and read back. CPanelFile::Save builds its document through
 * a callback that calls SaveObjects, and CPanelFile::Load passes the RealTimeSample option to one
 * callback and the document to another that calls LoadObjects. The objects come from
 * AppendScaleObjects, and the Wiring helpers read and set their wiring through dynamic_cast to
 * CSingleDigital or CMultiDigitalNumber. Each test builds its files by hand, with CR LF line ends,
 * in its own temporary folder. Every load case is checked against the objects and also against the
 * IDE's IsLoadable, which must agree with the load's result.
 */
#include "panel/PanelFile.h"

#include "ide/PanelFileCommand.h"
#include "panel/MultiDigitalNumber.h"
#include "panel/ScaleLayout.h"
#include "panel/SingleDigital.h"
#include "xml/XmlDocument.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ObjectList = std::vector<std::unique_ptr<CDigitalObject>>;

// The single pictures, in the order the default file writes them. DoubleDot1 comes before Dot1,
// and the swapped-order load case relies on that.
const char* const kSingleNames[] = {"Auto",       "Round",      "Negative",   "G",
                                    "KG",         "OZ",         "Second",     "DoubleDot1",
                                    "Dot1",       "DoubleDot2", "Dot2",       "DoubleDot3",
                                    "Dot3",       "DoubleDot4", "Dot4",       "DoubleDot5",
                                    "Dot5"};

// Widens each byte to one UTF-16 code unit, so it gives the right text only for ASCII paths and
// names.
std::u16string U16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Reads the whole file as raw bytes, so CR LF pairs are compared exactly as written.
std::string ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// What one object holds that the file keeps: enabled, address and its bit indexes (one for a
// single picture, seven for a digit).
struct Wiring {
  bool enabled;
  std::uint16_t address;
  std::vector<std::uint16_t> bits;
  bool operator==(const Wiring&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Wiring& w) {
  out << (w.enabled ? "enabled" : "disabled") << " @" << w.address << " bits";
  for (const auto bit : w.bits)
    out << ' ' << bit;
  return out;
}

std::string NameOf(const CDigitalObject& object) {
  const std::u16string name = object.GetName();
  return std::string(name.begin(), name.end());
}

CDigitalObject& Find(const ObjectList& objects, const std::string& name) {
  for (const auto& object : objects) {
    if (object->GetName() == U16(name))
      return *object;
  }
  throw std::logic_error("no object " + name);
}

// A single picture gives a one-entry bits list. Anything else is taken as a digit, and the
// reference dynamic_cast throws std::bad_cast if it is neither.
Wiring WiringOf(const CDigitalObject& object) {
  if (const auto* single = dynamic_cast<const CSingleDigital*>(&object))
    return {single->m_bEnabled, single->m_wAddress, {single->m_wBitIndex}};
  const auto& digit = dynamic_cast<const CMultiDigitalNumber&>(object);
  Wiring wiring{digit.m_bEnabled, digit.m_wAddress, {}};
  for (const auto& bit : digit.m_wSegBitIndex)
    wiring.bits.push_back(bit);
  return wiring;
}

// The enabled flag is set through the base class, and address and bits through the concrete type.
// For a single, only bits[0] is used.
void Wire(CDigitalObject& object, const Wiring& wiring) {
  object.m_bEnabled = wiring.enabled;
  if (auto* single = dynamic_cast<CSingleDigital*>(&object)) {
    single->m_wAddress = wiring.address;
    single->m_wBitIndex = wiring.bits.at(0);
    return;
  }
  auto& digit = dynamic_cast<CMultiDigitalNumber&>(object);
  digit.m_wAddress = wiring.address;
  // Copies as many entries as the digit has segments; bits.at throws if the wiring holds fewer.
  for (std::size_t i = 0; i < digit.m_wSegBitIndex.size(); ++i)
    digit.m_wSegBitIndex[i] = wiring.bits.at(i);
}

// The wiring every object gets before a load, so that whatever the load leaves alone shows.
Wiring Before(const CDigitalObject& object) {
  // Disabled, address 999 and bit 6 in every slot, so any field a load writes differs from it
  // unless the file says the same.
  if (object.GetTypeName() == CSingleDigital::kTypeName)
    return {false, 999, {6}};
  return {false, 999, {6, 6, 6, 6, 6, 6, 6}};
}

// Element text in the file's own layout, one element a line.
std::string Element(const std::string& name, const std::string& text) {
  return "<" + name + ">" + text + "</" + name + ">\r\n";
}

// Builds one single picture's element with its three children, in the order Enabled, Address,
// BitIndex.
std::string SingleElement(const std::string& name, const std::string& enabled,
                          const std::string& address, const std::string& bit) {
  return "<" + name + ">\r\n" + Element("Enabled", enabled) + Element("Address", address) +
         Element("BitIndex", bit) + "</" + name + ">\r\n";
}

std::string DigitElement(const std::string& name, const std::string& enabled,
                         const std::string& address, const std::array<std::string, 7>& bits) {
  std::string text = "<" + name + ">\r\n" + Element("Enabled", enabled) + Element("Address", address);
  // Segments are numbered Seg1 to Seg7. An empty entry leaves that element out, which is how a
  // case drops Seg3BitIndex.
  for (int n = 1; n <= 7; ++n) {
    if (!bits[n - 1].empty())
      text += Element("Seg" + std::to_string(n) + "BitIndex", bits[n - 1]);
  }
  return text + "</" + name + ">\r\n";
}

std::string Option(const std::string& realTimeSample) {
  return "<Option>\r\n" + Element("RealTimeSample", realTimeSample) + "</Option>\r\n";
}

std::string Section(const std::string& name, const std::string& content) {
  return "<" + name + ">\r\n" + content + "</" + name + ">\r\n";
}

// No line end follows the declaration, because the saved file puts <Option> on the same line.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

class PanelFile : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX and creates the folder, so each test gets a fresh, empty
    // directory that TearDown removes.
    char pattern[] = "/tmp/vitrel-panelfile-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    // m_objects holds the panel's objects as constructed, the same set and order a fresh
    // AppendScaleObjects gives.
    AppendScaleObjects(m_objects);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  bool Save(const fs::path& path, bool realTimeSample, const ObjectList& objects) {
    return CPanelFile::Save(U16(path.string()), realTimeSample, [&](CXmlDocument& doc) {
      return CPanelFile::SaveObjects(doc, objects);
    });
  }

  // The load as the main window makes it; m_realTimeSample stays empty unless the option is set.
  int Load(const fs::path& path, const ObjectList& objects) {
    // Reset first, so a load that never reaches the option callback leaves the value empty rather
    // than stale from an earlier load.
    m_realTimeSample.reset();
    return CPanelFile::Load(
        U16(path.string()), [&](bool on) { m_realTimeSample = on; },
        [&](CXmlDocument& doc) { return CPanelFile::LoadObjects(doc, objects); });
  }

  void WireAllBefore() {
    for (const auto& object : m_objects)
      Wire(*object, Before(*object));
  }

  fs::path m_dir;
  ObjectList m_objects;
  std::optional<bool> m_realTimeSample;
};

// Checks the exact bytes of a panel saved straight from construction.
TEST_F(PanelFile, DefaultPanelIsWrittenByteForByte) {
  // Every object as constructed: enabled, address 0, every bit index 0; the box unchecked.
  std::string expected = kDeclaration + Option("FALSE") + "<SingleObject>\r\n";
  for (const char* name : kSingleNames)
    expected += SingleElement(name, "TRUE", "0", "0");
  expected += "</SingleObject>\r\n<MultiObject>\r\n";
  for (int i = 1; i <= 6; ++i)
    expected += DigitElement("Number" + std::to_string(i), "TRUE", "0", {"0", "0", "0", "0", "0", "0", "0"});
  expected += "</MultiObject>\r\n";

  const fs::path path = m_dir / "default.xml";
  ASSERT_TRUE(Save(path, false, m_objects));
  const std::string written = ReadBytes(path);
  EXPECT_EQ(written, expected);
  // 158 lines, each ended by CR LF, and the declaration shares its line with <Option>.
  std::size_t lines = 0;
  // Counts CR LF pairs. The Option block gives 3, SingleObject 1 + 17 × 5 + 1 = 87, and
  // MultiObject 1 + 6 × 11 + 1 = 68, for a total of 158.
  for (std::size_t at = written.find("\r\n"); at != std::string::npos; at = written.find("\r\n", at + 2))
    ++lines;
  EXPECT_EQ(lines, 158u);
  // rfind at position 0 only matches a prefix, so this checks that the file opens with the
  // declaration directly followed by <Option>.
  EXPECT_EQ(written.rfind(kDeclaration + "<Option>\r\n", 0), 0u);
}

TEST_F(PanelFile, SavedWiringLoadsBackAndSavesTheSameText) {
  // Distinct values everywhere, the extremes of the 16-bit fields included.
  std::uint16_t next = 1;
  for (const auto& object : m_objects) {
    Wiring wiring = Before(*object);
    wiring.enabled = next % 3 != 0;
    wiring.address = next == 1 ? 65535 : static_cast<std::uint16_t>(next * 257);
    for (auto& bit : wiring.bits)
      bit = static_cast<std::uint16_t>(next++ % 9);
    Wire(*object, wiring);
  }
  // Number6 is forced off whatever the loop gave it.
  Find(m_objects, "Number6").m_bEnabled = false;
  const fs::path first = m_dir / "first.xml", second = m_dir / "second.xml";
  ASSERT_TRUE(Save(first, true, m_objects));

  ObjectList fresh;
  AppendScaleObjects(fresh);
  // Loading into a second, untouched set shows that every field comes from the file and none are
  // left over from m_objects.
  EXPECT_EQ(Load(first, fresh), 1);
  EXPECT_EQ(m_realTimeSample, true);
  for (std::size_t i = 0; i < m_objects.size(); ++i) {
    SCOPED_TRACE(NameOf(*m_objects[i]));
    // Objects are compared by position, so the load must fill the same order that
    // AppendScaleObjects builds.
    EXPECT_EQ(WiringOf(*fresh[i]), WiringOf(*m_objects[i]));
  }
  ASSERT_TRUE(Save(second, true, fresh));
  // Saving the loaded objects must reproduce the first file byte for byte, including the option
  // written as TRUE.
  EXPECT_EQ(ReadBytes(second), ReadBytes(first));
}

// A load over objects wired to Before(): the result, the option and each object named in
// `loaded` with what it must hold afterwards; every other object must still hold Before().
struct LoadCase {
  // Label shown through SCOPED_TRACE when a case fails.
  const char* what;
  std::string text;
  // 1 when the load reports success, else 0. In the cases below only those with a readable
  // MultiObject section after SingleObject give 1.
  int result;
  std::optional<bool> realTimeSample;
  std::vector<std::pair<std::string, Wiring>> loaded;
};

// Segment bits 1 to 7 as text, and kDigit123 is what Number1 holds after loading them at address
// 40.
const std::array<std::string, 7> kBits123 = {"1", "2", "3", "4", "5", "6", "7"};
const Wiring kDigit123{true, 40, {1, 2, 3, 4, 5, 6, 7}};

// Each case lists only the objects it expects to change; the test fills in Before() for the rest.
// Worked numbers: "-1" gives 65535, "70000" gives 70000 − 65536 = 4464, "0x20" stops after the 0,
// " +7kg" gives 7, an empty Address gives 0, and "-65536" keeps low 16 bits of 0. In the Number2
// case, bits a and b load, then the missing Seg3 stops that digit, and its remaining five keep
// Before's 6. Number3 is never reached.
std::vector<LoadCase> LoadCases() {
  const std::string singles = Section("SingleObject", SingleElement("Auto", "TRUE", "5", "2"));
  const std::string digits = Section("MultiObject", DigitElement("Number1", "TRUE", "40", kBits123));
  return {
      {"the file as saved", kDeclaration + Option("TRUE") + singles + digits, 1, true,
       {{"Auto", {true, 5, {2}}}, {"Number1", kDigit123}}},
      {"TRUE compared whole and case-sensitive",
       Option("true") + Section("SingleObject", SingleElement("Auto", "True", "5", "2") +
                                                    SingleElement("Round", " TRUE", "6", "3")) +
           digits,
       1, false, {{"Auto", {false, 5, {2}}}, {"Round", {false, 6, {3}}}, {"Number1", kDigit123}}},
      {"numbers read as signed decimal",
       Option("FALSE") + Section("SingleObject", SingleElement("Auto", "TRUE", "-1", "0x20") +
                                                    SingleElement("Round", "TRUE", "70000", " +7kg") +
                                                    SingleElement("Negative", "TRUE", "", "-65536")) +
           digits,
       1, false,
       {{"Auto", {true, 65535, {0}}}, {"Round", {true, 4464, {7}}}, {"Negative", {true, 0, {0}}},
        {"Number1", kDigit123}}},
      {"Dot1 and DoubleDot1 swapped: the later one in the list finds nothing after the other",
       Option("FALSE") + Section("SingleObject", SingleElement("Dot1", "TRUE", "11", "1") +
                                                    SingleElement("DoubleDot1", "TRUE", "12", "2") +
                                                    SingleElement("Dot2", "TRUE", "13", "3")) +
           digits,
       1, false,
       {{"DoubleDot1", {true, 12, {2}}}, {"Dot2", {true, 13, {3}}}, {"Number1", kDigit123}}},
      {"sections out of order: the singles load, the digits do not",
       Option("FALSE") + digits + singles, 0, false, {{"Auto", {true, 5, {2}}}}},
      {"a digit without Seg3BitIndex keeps a and b, and hides the digits after it",
       Option("FALSE") + singles +
           Section("MultiObject", DigitElement("Number1", "TRUE", "40", kBits123) +
                                      DigitElement("Number2", "TRUE", "41", {"1", "2", "", "4", "5", "6", "7"}) +
                                      DigitElement("Number3", "TRUE", "42", kBits123)),
       1, false,
       {{"Auto", {true, 5, {2}}},
        {"Number1", kDigit123},
        {"Number2", {true, 41, {1, 2, 6, 6, 6, 6, 6}}}}},
      {"a single without BitIndex hides the rest of its section and the digits",
       Option("FALSE") +
           Section("SingleObject", "<Auto>" + Element("Enabled", "TRUE") + Element("Address", "9") + "</Auto>" +
                                       SingleElement("Round", "TRUE", "6", "3")) +
           digits,
       0, false, {{"Auto", {true, 9, {6}}}}},
      {"comments, foreign elements and unknown objects are passed over",
       "<!-- panel -->" + Option("TRUE") + "<Extra><Auto>" + Element("Enabled", "FALSE") + "</Auto></Extra>" +
           Section("SingleObject", "<!-- words -->" + SingleElement("Unknown", "TRUE", "1", "1") +
                                       "<Auto><!-- a -->" + Element("Enabled", "TRUE") + "<Note>x</Note>" +
                                       Element("Address", "5") + "<!-- b -->" + Element("BitIndex", "2") +
                                       "</Auto>") +
           "<Foreign/>" + digits,
       1, true, {{"Auto", {true, 5, {2}}}, {"Number1", kDigit123}}},
      {"no MultiObject: the box and the singles load", Option("TRUE") + singles, 0, true,
       {{"Auto", {true, 5, {2}}}}},
      {"no SingleObject: only the box", Option("TRUE") + digits, 0, true, {}},
      {"Option without RealTimeSample: nothing", "<Option></Option>" + singles + digits, 0, std::nullopt, {}},
      {"no Option: nothing", singles + digits, 0, std::nullopt, {}},
      {"empty file", "", 0, std::nullopt, {}},
      {"not XML", "\x01\x02 panel", 0, std::nullopt, {}},
  };
}

// One fixture runs all cases, so each case rewires every object to Before() and rewrites the same
// file first.
TEST_F(PanelFile, LoadingTakesWhatItFindsAndKeepsTheRest) {
  for (const LoadCase& c : LoadCases()) {
    SCOPED_TRACE(c.what);
    WireAllBefore();
    const fs::path path = m_dir / "case.xml";
    WriteBytes(path, c.text);
    EXPECT_EQ(Load(path, m_objects), c.result);
    EXPECT_EQ(m_realTimeSample, c.realTimeSample);
    for (const auto& object : m_objects) {
      const std::string name = NameOf(*object);
      Wiring expected = Before(*object);
      // A name listed twice in a case would take its last entry.
      for (const auto& [loadedName, wiring] : c.loaded) {
        if (loadedName == name)
          expected = wiring;
      }
      EXPECT_EQ(WiringOf(*object), expected) << name;
    }
  }
}

// The IDE tells a failed load from the display's silent reply by reading the file the same way:
// it must come to the display's result on every file, including those whose incomplete
// elements hide a later section.
TEST_F(PanelFile, TheIdeReadsEveryFileToTheDisplaysResult) {
  for (const LoadCase& c : LoadCases()) {
    SCOPED_TRACE(c.what);
    const fs::path path = m_dir / "case.xml";
    WriteBytes(path, c.text);
    std::string reason;
    // IsLoadable must say yes exactly when the display's Load returns 1, and give a reason exactly
    // when it says no.
    EXPECT_EQ(CPanelFileCommand::IsLoadable(path.string(), reason), Load(path, m_objects) == 1);
    EXPECT_EQ(reason.empty(), c.result == 1) << reason;
  }
  // A missing file and a folder must both give a failed load and a non-empty reason.
  for (const fs::path& path : {m_dir / "absent.xml", m_dir}) {
    std::string reason;
    EXPECT_EQ(Load(path, m_objects), 0);
    EXPECT_FALSE(CPanelFileCommand::IsLoadable(path.string(), reason));
    EXPECT_NE(reason, "");
  }
}

TEST_F(PanelFile, MissingFileChangesNothing) {
  WireAllBefore();
  EXPECT_EQ(Load(m_dir / "absent.xml", m_objects), 0);
  EXPECT_EQ(Load(m_dir, m_objects), 0); // a folder, not a file
  EXPECT_FALSE(m_realTimeSample.has_value());
  for (const auto& object : m_objects)
    EXPECT_EQ(WiringOf(*object), Before(*object));
}

// The old file holds only an Option element, so any rewrite of it would show.
TEST_F(PanelFile, FailedSaveLeavesTheOldFileWhole) {
  const fs::path path = m_dir / "panel.xml";
  const std::string old = "<Option><RealTimeSample>TRUE</RealTimeSample></Option>";
  WriteBytes(path, old);

  // Out of memory while the document grows: nothing is written.
  EXPECT_FALSE(CPanelFile::Save(U16(path.string()), false,
                                [](CXmlDocument&) -> int { throw std::bad_alloc(); }));
  EXPECT_EQ(ReadBytes(path), old);
  // A folder that does not exist: nothing is created.
  EXPECT_FALSE(Save(m_dir / "no" / "panel.xml", false, m_objects));
  EXPECT_FALSE(fs::exists(m_dir / "no"));
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(m_dir))
    left.push_back(entry.path().filename());
  // The folder listing must hold only panel.xml, so a save that writes to a side file must remove
  // it when it fails.
  EXPECT_EQ(left, std::vector<fs::path>{"panel.xml"}) << "no temporary file stays behind";
}

TEST_F(PanelFile, OutOfMemoryWhileLoadingIsAFailedLoad) {
  const fs::path path = m_dir / "panel.xml";
  ASSERT_TRUE(Save(path, true, m_objects));
  const int result = CPanelFile::Load(
      U16(path.string()), [](bool) {}, [](CXmlDocument&) -> int { throw std::bad_alloc(); });
  EXPECT_EQ(result, 0);
}

TEST_F(PanelFile, TheDemoPanelWiresEveryPictureAndSavesBackUnchanged) {
  // The shipped demo panel must load with the option on, wire the pictures shown below, and save
  // back to identical bytes.
  const fs::path shipped = VITREL_DEMO_PANEL;
  EXPECT_EQ(Load(shipped, m_objects), 1);
  EXPECT_EQ(m_realTimeSample, true);
  EXPECT_EQ(WiringOf(Find(m_objects, "KG")), (Wiring{true, 0x30, {4}}));
  EXPECT_EQ(WiringOf(Find(m_objects, "Dot3")), (Wiring{true, 0x32, {2}}));
  EXPECT_EQ(WiringOf(Find(m_objects, "Number6")), (Wiring{true, 0x25, {0, 1, 2, 3, 4, 5, 6}}));
  const fs::path saved = m_dir / "saved.xml";
  ASSERT_TRUE(Save(saved, true, m_objects));
  EXPECT_EQ(ReadBytes(saved), ReadBytes(shipped));
}

// The numbers below are 32-bit values cut to 16 bits: 70000 − 65536 = 4464, and −1 keeps 0xFFFF.
// Text parsing skips leading ASCII whitespace and takes one sign before the digits. It stops at
// the first non-digit, and input with no digits gives 0. A no-break space is not skipped.
TEST(PanelFileNumber, ReadsSignedDecimalAndKeepsTheLow16Bits) {
  struct {
    const char16_t* text;
    std::uint16_t value;
  } const cases[] = {
      {u"0", 0},           {u"65535", 65535},     {u"65536", 0},         {u"-1", 65535},
      {u"70000", 4464},    {u"0x20", 0},          {u"  \t\r\n42", 42},   {u"+7", 7},
      {u"12abc", 12},      {u"", 0},              {u"abc", 0},           {u"-", 0},
      {u"+-3", 0},         {u"007", 7},           {u"- 5", 0},           {u"\u00A05", 0},
      // Beyond the signed 32-bit range the value is held at the bound: 0x7FFFFFFF, 0x80000000.
      {u"2147483647", 65535}, {u"2147483648", 65535}, {u"99999999999999999999999", 65535},
      {u"-2147483648", 0}, {u"-2147483649", 0},   {u"-99999999999999999999999", 0},
      {u"-2147418113", 65535}, // 0x8000FFFF
  };
  for (const auto& c : cases) {
    const std::u16string text = c.text;
    SCOPED_TRACE(std::string(text.begin(), text.end()));
    EXPECT_EQ(CPanelFile::ParseNumber(c.text), c.value);
  }
  // Formatting then parsing must return every 16-bit value unchanged, the bounds included.
  for (const std::uint16_t value : {0, 7, 10, 4464, 65535})
    EXPECT_EQ(CPanelFile::ParseNumber(CPanelFile::FormatNumber(value)), value);
  EXPECT_EQ(CPanelFile::FormatNumber(65535), u"65535");
  EXPECT_EQ(CPanelFile::FormatNumber(0), u"0");
}

} // namespace
