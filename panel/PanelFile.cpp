#include "panel/PanelFile.h"

#include "panel/DigitalObject.h"
#include "panel/MultiDigitalNumber.h"
#include "panel/SingleDigital.h"
#include "xml/XmlDocument.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {

constexpr const char16_t* kOption = u"Option";
constexpr const char16_t* kRealTimeSample = u"RealTimeSample";
constexpr const char16_t* kSingleObject = u"SingleObject";
constexpr const char16_t* kMultiObject = u"MultiObject";
constexpr std::u16string_view kTrue = u"TRUE";
constexpr std::u16string_view kFalse = u"FALSE";

// The white space a C library's number reading skips in the "C" locale.
bool IsSpace(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::u16string Text(std::u16string_view view) { return std::u16string(view); }

} // namespace

bool CPanelFile::Save(std::u16string_view path, bool bRealTimeSample,
                      const ObjectSections& saveObjects) noexcept {
  try {
    CXmlDocument doc;
    // The declaration carries no line end, so the first element follows it on its line.
    doc.SetDocumentText(kDeclaration);
    doc.AddElement(kOption);
    doc.EnterElement();
    AddFlag(doc, kRealTimeSample, bRealTimeSample);
    doc.LeaveElement();
    saveObjects(doc);
    return doc.SaveFile(Text(path).c_str());
  } catch (const std::bad_alloc&) {
    // Nothing was written: the file on disk, if any, stays as it was.
    return false;
  }
}

int CPanelFile::Load(std::u16string_view path, const std::function<void(bool)>& setRealTimeSample,
                     const ObjectSections& loadObjects) noexcept {
  try {
    CXmlDocument doc;
    // A file that is missing or unreadable leaves the document empty, one that is not
    // well-formed whatever could be indexed; either way the search below decides.
    doc.LoadFile(Text(path).c_str());
    if (!doc.FindElement(kOption))
      return 0;
    doc.EnterElement();
    const std::optional<bool> realTimeSample = FindFlag(doc, kRealTimeSample);
    if (!realTimeSample)
      return 0;
    doc.LeaveElement();
    setRealTimeSample(*realTimeSample);
    return loadObjects(doc);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int CPanelFile::SaveObjects(CXmlDocument& doc, ObjectList objects) {
  SaveSection(doc, kSingleObject, CSingleDigital::kTypeName, objects);
  SaveSection(doc, kMultiObject, CMultiDigitalNumber::kTypeName, objects);
  return 1;
}

int CPanelFile::LoadObjects(CXmlDocument& doc, ObjectList objects) {
  if (!LoadSection(doc, kSingleObject, CSingleDigital::kTypeName, objects))
    return 0;
  if (!LoadSection(doc, kMultiObject, CMultiDigitalNumber::kTypeName, objects))
    return 0;
  return 1;
}

void CPanelFile::SaveSection(CXmlDocument& doc, const char16_t* section,
                             std::u16string_view typeName, ObjectList objects) {
  doc.AddElement(section);
  doc.EnterElement();
  for (const auto& object : objects) {
    if (object->GetTypeName() == typeName)
      object->SaveXml(doc);
  }
  doc.LeaveElement();
}

bool CPanelFile::LoadSection(CXmlDocument& doc, const char16_t* section,
                             std::u16string_view typeName, ObjectList objects) {
  if (!doc.FindElement(section))
    return false;
  doc.EnterElement();
  // An object whose element is missing or incomplete keeps what it had; the section goes on.
  for (const auto& object : objects) {
    if (object->GetTypeName() == typeName)
      object->LoadXml(doc);
  }
  // After an incomplete element the position is still inside it; leaving then returns to that
  // object's element, not to the section, and the next section is searched for from there.
  doc.LeaveElement();
  return true;
}

bool CPanelFile::AddFlag(CXmlDocument& doc, const char16_t* name, bool value) {
  return doc.AddElement(name, Text(value ? kTrue : kFalse).c_str());
}

bool CPanelFile::AddNumber(CXmlDocument& doc, const char16_t* name, std::uint16_t value) {
  return doc.AddElement(name, FormatNumber(value).c_str());
}

std::optional<bool> CPanelFile::FindFlag(CXmlDocument& doc, const char16_t* name) {
  if (!doc.FindElement(name))
    return std::nullopt;
  // Compared whole and case-sensitive: "true", "True" or " TRUE" mean off.
  return doc.GetElementText() == kTrue;
}

std::optional<std::uint16_t> CPanelFile::FindNumber(CXmlDocument& doc, const char16_t* name) {
  if (!doc.FindElement(name))
    return std::nullopt;
  return ParseNumber(doc.GetElementText());
}

std::uint16_t CPanelFile::ParseNumber(std::u16string_view text) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
  std::size_t at = 0;
  while (at < text.size() && IsSpace(text[at]))
    ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) {
    negative = text[at] == u'-';
    ++at;
  }
  // The magnitude stops growing once past the bound, so no digit run can overflow it.
  std::int64_t magnitude = 0;
  for (; at < text.size() && IsDigit(text[at]); ++at) {
    if (magnitude <= kMax + 1)
      magnitude = magnitude * 10 + (text[at] - u'0');
  }
  const std::int64_t value = negative ? std::max(-magnitude, kMin) : std::min(magnitude, kMax);
  return static_cast<std::uint16_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(value)) &
                                    0xFFFFu);
}

std::u16string CPanelFile::FormatNumber(std::uint16_t value) {
  char16_t digits[5];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char16_t>(u'0' + value % 10);
    value = static_cast<std::uint16_t>(value / 10);
  } while (value != 0);
  std::u16string text;
  while (count > 0)
    text.push_back(digits[--count]);
  return text;
}
