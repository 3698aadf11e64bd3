#include "ide/PanelFileWiring.h"

#include <charconv>
#include <string_view>

#include "xml/TextConverter.h"
#include "xml/XmlDocument.h"

namespace {

constexpr int kDigitSegments = 7;

// The text of the named child of the entered element; nothing when it is missing. The position
// stays on the child found, so children are read in the file's order.
std::optional<std::string> ReadChild(CXmlDocument& doc, const char16_t* name) {
  if (!doc.FindElement(name)) return std::nullopt;
  return CTextConverter::Utf16ToUtf8(doc.GetElementText());
}

// A number as the display's loader takes it: signed decimal after leading blanks, low 16 bits.
std::uint16_t ReadNumber(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
    text.remove_prefix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  long long value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return static_cast<std::uint16_t>(value);
}

// One picture element, entered; false when a child is missing.
bool ReadPicture(CXmlDocument& doc, PictureWiring& picture) {
  const auto enabled = ReadChild(doc, u"Enabled");
  const auto address = ReadChild(doc, u"Address");
  if (!enabled || !address) return false;
  picture.bEnabled = *enabled == "TRUE";
  picture.wAddress = ReadNumber(*address);
  if (!picture.bDigit) {
    const auto bit = ReadChild(doc, u"BitIndex");
    if (!bit) return false;
    picture.bitIndexes.push_back(ReadNumber(*bit));
    return true;
  }
  for (int segment = 1; segment <= kDigitSegments; ++segment) {
    const std::u16string name = u"Seg" + CTextConverter::Utf8ToUtf16(std::to_string(segment)) + u"BitIndex";
    const auto bit = ReadChild(doc, name.c_str());
    if (!bit) return false;
    picture.bitIndexes.push_back(ReadNumber(*bit));
  }
  return true;
}

void ReadSection(CXmlDocument& doc, bool bDigits, std::vector<PictureWiring>& wiring) {
  doc.EnterElement();
  while (doc.FindElement()) {
    PictureWiring picture;
    picture.strName = CTextConverter::Utf16ToUtf8(doc.GetTagName(doc.GetCurrentIndex()));
    picture.bDigit = bDigits;
    doc.EnterElement();
    if (ReadPicture(doc, picture)) wiring.push_back(std::move(picture));
    doc.LeaveElement();
  }
  doc.LeaveElement();
}

}  // namespace

std::optional<std::vector<PictureWiring>> CPanelFileWiring::Load(const std::string& path, std::string& error) {
  CXmlDocument doc;
  if (!doc.LoadFile(CTextConverter::Utf8ToUtf16(path).c_str())) {
    error = "cannot read the panel file \"" + path + "\"";
    return std::nullopt;
  }
  // The sections in the order the display writes them, each searched after the one before.
  std::vector<PictureWiring> wiring;
  bool bFound = false;
  for (const auto& [section, bDigits] : {std::pair{u"SingleObject", false}, std::pair{u"MultiObject", true}}) {
    if (!doc.FindElement(section)) continue;
    bFound = true;
    ReadSection(doc, bDigits, wiring);
  }
  if (!bFound) {
    error = "the panel file \"" + path + "\" holds no pictures";
    return std::nullopt;
  }
  return wiring;
}

const PictureWiring* CPanelFileWiring::Find(const std::vector<PictureWiring>& wiring, const std::string& name) {
  for (const PictureWiring& picture : wiring)
    if (picture.strName == name) return &picture;
  return nullptr;
}
