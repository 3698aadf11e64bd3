// The panel file and the glass through the real Vitrel program: what `s` writes, what `p` takes,
// and what memory reports light, read from the watch folder as a person reads the display.

#include "tests/e2e/DisplayTestSupport.h"

#include <array>
#include <fstream>
#include <iterator>
#include <map>

namespace {

const char* const kSingleNames[] = {"Auto",  "Round",      "Negative", "G",          "KG",   "OZ",
                                    "Second", "DoubleDot1", "Dot1",     "DoubleDot2", "Dot2", "DoubleDot3",
                                    "Dot3",  "DoubleDot4", "Dot4",     "DoubleDot5", "Dot5"};
const char* const kDigitNames[] = {"Number1", "Number2", "Number3", "Number4", "Number5", "Number6"};

// One object's three or nine elements as the file holds them: Enabled, Address, then one bit
// index (a single picture) or seven (a digit; an empty one is left out).
struct ObjectText {
  std::string strEnabled;
  std::string strAddress;
  std::vector<std::string> bits;
};

std::string Element(const std::string& name, const std::string& text) {
  return "<" + name + ">" + text + "</" + name + ">\r\n";
}

std::string ObjectElement(const std::string& name, const ObjectText& object) {
  std::string text = "<" + name + ">\r\n" + Element("Enabled", object.strEnabled) + Element("Address", object.strAddress);
  if (object.bits.size() == 1) return text + Element("BitIndex", object.bits[0]) + "</" + name + ">\r\n";
  for (std::size_t n = 0; n < object.bits.size(); ++n) {
    if (!object.bits[n].empty()) text += Element("Seg" + std::to_string(n + 1) + "BitIndex", object.bits[n]);
  }
  return text + "</" + name + ">\r\n";
}

// A panel file in the program's own layout; objects not in `objects` get `fallback`.
class CPanelText {
 public:
  CPanelText(std::string strOption, std::string strEnabled, std::string strAddress, std::string strBit)
      : m_strOption(std::move(strOption)), m_fallback{std::move(strEnabled), std::move(strAddress), {std::move(strBit)}} {}

  CPanelText& Set(const std::string& name, ObjectText object) {
    m_objects[name] = std::move(object);
    return *this;
  }

  std::string Option() const {
    return "<Option>\r\n" + Element("RealTimeSample", m_strOption) + "</Option>\r\n";
  }
  std::string Singles() const { return Section("SingleObject", kSingleNames, 1); }
  std::string Digits() const { return Section("MultiObject", kDigitNames, 7); }
  std::string Whole() const { return kDeclaration + Option() + Singles() + Digits(); }

  static constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

 private:
  template <std::size_t N>
  std::string Section(const std::string& name, const char* const (&names)[N], std::size_t nBits) const {
    std::string text = "<" + name + ">\r\n";
    for (const char* object : names) {
      const auto found = m_objects.find(object);
      if (found != m_objects.end()) {
        text += ObjectElement(object, found->second);
        continue;
      }
      ObjectText fallback = m_fallback;
      fallback.bits.assign(nBits, m_fallback.bits[0]);
      text += ObjectElement(object, fallback);
    }
    return text + "</" + name + ">\r\n";
  }

  std::string m_strOption;
  ObjectText m_fallback;
  std::map<std::string, ObjectText> m_objects;
};

std::string ReadBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class DisplayPanelTest : public DisplayTest {
 protected:
  void SetUp() override {
    std::string error;
    auto session = CIdeSession::Start(Options(), error);
    ASSERT_TRUE(session) << error;
    m_session.emplace(std::move(*session));
  }
  void TearDown() override {
    std::string error;
    if (m_session) {
      EXPECT_TRUE(m_session->Quit(error)) << error;
    }
  }

  void Send(const std::optional<CIdePacket>& packet) {
    ASSERT_TRUE(packet);
    std::string error;
    const auto reply = m_session->Send(*packet, error);
    ASSERT_TRUE(reply) << error;
    EXPECT_EQ(packet->GetCommand(), reply->GetCommand());
  }
  std::string SaveAndRead(const std::string& name) {
    const std::string path = TempPath(name);
    Send(CIdePacket::MakePath('s', path));
    std::string bytes = ReadBytes(path);
    std::remove(path.c_str());
    return bytes;
  }
  void Load(const std::string& name, const std::string& bytes) {
    const std::string path = TempPath(name);
    WriteBytes(path, bytes);
    Send(CIdePacket::MakePath('p', path));
    std::remove(path.c_str());
  }
  std::string Glass() {
    std::string error;
    const auto reading = m_session->ReadGlass(20000, error);
    EXPECT_TRUE(reading) << error;
    return reading ? reading->strGlass : "(no glass)";
  }

  std::optional<CIdeSession> m_session;
};

// The panel as the program builds it, saved on the IDE's command: 158 lines, CR LF, no mark.
TEST_F(DisplayPanelTest, DefaultPanelIsSavedByteForByte) {
  const std::string saved = SaveAndRead("default.xml");
  EXPECT_EQ(CPanelText("FALSE", "TRUE", "0", "0").Whole(), saved);
  std::size_t nLines = 0;
  for (std::size_t at = saved.find("\r\n"); at != std::string::npos; at = saved.find("\r\n", at + 2)) ++nLines;
  EXPECT_EQ(158u, nLines);
}

// What a load takes shows in what the next save writes. Each case loads over a known wiring
// (everything disabled, address 999, bits 6) and names the objects that change.
TEST_F(DisplayPanelTest, LoadedFilesShowInTheNextSave) {
  const std::string base = CPanelText("FALSE", "FALSE", "999", "6").Whole();
  const ObjectText digit40{"TRUE", "40", {"1", "2", "3", "4", "5", "6", "7"}};
  const CPanelText loadedDigit = CPanelText("FALSE", "FALSE", "999", "6").Set("Number1", digit40);
  const struct {
    const char* szName;
    std::string strFile;
    std::string strSaved;
  } cases[] = {
      {"round trip of a wiring with the box ticked",
       CPanelText("TRUE", "TRUE", "65535", "7").Set("Number3", {"FALSE", "17", {"0", "1", "2", "3", "4", "5", "6"}}).Whole(),
       CPanelText("TRUE", "TRUE", "65535", "7").Set("Number3", {"FALSE", "17", {"0", "1", "2", "3", "4", "5", "6"}}).Whole()},
      {"TRUE in lower case is false",
       CPanelText::kDeclaration + CPanelText("true", "FALSE", "999", "6").Option() +
           "<SingleObject>\r\n" + ObjectElement("Auto", {"true", "5", {"2"}}) + "</SingleObject>\r\n" +
           loadedDigit.Digits(),
       CPanelText("FALSE", "FALSE", "999", "6").Set("Auto", {"FALSE", "5", {"2"}}).Set("Number1", digit40).Whole()},
      {"numbers -1, 70000 and 0x20",
       CPanelText::kDeclaration + CPanelText("FALSE", "FALSE", "999", "6").Option() + "<SingleObject>\r\n" +
           ObjectElement("Auto", {"TRUE", "-1", {"0x20"}}) + ObjectElement("Round", {"TRUE", "70000", {"1"}}) +
           "</SingleObject>\r\n" + loadedDigit.Digits(),
       CPanelText("FALSE", "FALSE", "999", "6")
           .Set("Auto", {"TRUE", "65535", {"0"}})
           .Set("Round", {"TRUE", "4464", {"1"}})
           .Set("Number1", digit40)
           .Whole()},
      {"Dot1 and DoubleDot1 swapped: Dot1 is passed over",
       CPanelText::kDeclaration + CPanelText("FALSE", "FALSE", "999", "6").Option() + "<SingleObject>\r\n" +
           ObjectElement("Dot1", {"TRUE", "11", {"1"}}) + ObjectElement("DoubleDot1", {"TRUE", "12", {"2"}}) +
           ObjectElement("Dot2", {"TRUE", "13", {"3"}}) + "</SingleObject>\r\n" + loadedDigit.Digits(),
       CPanelText("FALSE", "FALSE", "999", "6")
           .Set("DoubleDot1", {"TRUE", "12", {"2"}})
           .Set("Dot2", {"TRUE", "13", {"3"}})
           .Set("Number1", digit40)
           .Whole()},
      {"sections out of order: the digits are not found after the singles",
       CPanelText::kDeclaration + CPanelText("FALSE", "FALSE", "999", "6").Option() + loadedDigit.Digits() +
           "<SingleObject>\r\n" + ObjectElement("Auto", {"TRUE", "5", {"2"}}) + "</SingleObject>\r\n",
       CPanelText("FALSE", "FALSE", "999", "6").Set("Auto", {"TRUE", "5", {"2"}}).Whole()},
      {"a digit without Seg3BitIndex",
       CPanelText::kDeclaration + CPanelText("FALSE", "FALSE", "999", "6").Option() +
           "<SingleObject>\r\n</SingleObject>\r\n<MultiObject>\r\n" +
           ObjectElement("Number1", {"TRUE", "41", {"1", "2", "", "4", "5", "6", "7"}}) +
           ObjectElement("Number2", digit40) + "</MultiObject>\r\n",
       CPanelText("FALSE", "FALSE", "999", "6")
           .Set("Number1", {"TRUE", "41", {"1", "2", "6", "6", "6", "6", "6"}})
           .Whole()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.szName);
    Load("base.xml", base);
    ASSERT_EQ(base, SaveAndRead("base-saved.xml"));
    Load("case.xml", c.strFile);
    EXPECT_EQ(c.strSaved, SaveAndRead("case-saved.xml"));
  }
}

// Memory reports seen on the glass: the first entry of an address wins, and pictures whose
// address a report does not carry keep what they showed. `u` reports the ticked box.
TEST_F(DisplayPanelTest, MemoryReportsLightTheGlass) {
  // Auto on 0x10 bit 0, Round on 0x11 bit 0, Number6 on 0x20 (segment a on bit 0 ... g on bit 6),
  // everything else disabled (and so unlit) on 0x10.
  Load("glass.xml", CPanelText("TRUE", "FALSE", "16", "0")
                        .Set("Auto", {"TRUE", "16", {"0"}})
                        .Set("Round", {"TRUE", "17", {"0"}})
                        .Set("Number6", {"TRUE", "32", {"0", "1", "2", "3", "4", "5", "6"}})
                        .Whole());
  std::string error;
  const auto addresses = m_session->Send(*CIdePacket::Make('u'), error);
  ASSERT_TRUE(addresses) << error;
  EXPECT_TRUE(addresses->IsRealTimeSample());
  EXPECT_EQ((std::vector<std::uint16_t>{16, 17, 32}), addresses->GetAddresses());

  const struct {
    std::vector<MemoryEntry> report;
    const char* szGlass;
  } steps[] = {
      {{{16, 0}, {17, 0}, {32, 0}}, ""},
      {{{16, 1}, {16, 0}, {32, 0x06}}, "Auto 1"},      // first entry for 0x10 wins; bc reads 1
      {{{17, 1}}, "Auto Round 1"},                     // Auto and the digit keep their state
      {{}, "Auto Round 1"},
      {{{16, 0}, {32, 0x5B}, {999, 0xFF}}, "Round 2"},  // abdeg reads 2
      {{{32, 0x79}}, "Round E"},
      {{{32, 0x49}}, "Round ?"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.szGlass);
    Send(CIdePacket::MakeMemory(step.report));
    EXPECT_EQ(step.szGlass, Glass());
  }
}

}  // namespace
