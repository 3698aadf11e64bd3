#pragma once
// CPanelFile: the panel file, which keeps what the user may change about the panel: the
// "Real Time Sample" option and, for every panel object, its enabled state and wiring. No
// object is created from the file; it only re-wires the objects the panel already holds, each
// found by its element name.
//
// The file is UTF-8 XML without a byte-order mark: the declaration, then three top-level
// elements in this order and no root around them:
//   <Option><RealTimeSample>TRUE|FALSE</RealTimeSample></Option>
//   <SingleObject> one element per CSingleDigital, named after it </SingleObject>
//   <MultiObject> one element per CMultiDigitalNumber, named after it </MultiObject>
// Each element stands on its own line ended by CR LF, nothing indented; the reader ignores the
// layout. Objects and elements are matched by name and order together: each object searches
// forward from the element the previous object of its section found.
//
// Every operation works on a CXmlDocument of its own, made empty at the start and dropped at
// the end. Failures are results; running out of memory while the document grows is caught
// here: a load then counts as failed (0) and a save is not made, and the file on disk is only
// ever replaced whole (the XML component writes a temporary file and renames it over).
//
// Threads: called on the link's command thread; the objects' values are atomics, so the
// window's thread may paint them meanwhile.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class CDigitalObject;
class CXmlDocument;

class CPanelFile {
public:
  using ObjectList = std::span<const std::unique_ptr<CDigitalObject>>;
  // Writes (or reads) the two object sections at the document's current level.
  using ObjectSections = std::function<int(CXmlDocument&)>;

  static constexpr std::u16string_view kDeclaration =
      u"<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

  // The whole file: the declaration, the option, then `saveObjects`; written to `path` exactly
  // as given. True when the file was written; the old file, if any, is left whole otherwise.
  static bool Save(std::u16string_view path, bool bRealTimeSample,
                   const ObjectSections& saveObjects) noexcept;
  // Reads the file at `path`. When the option is found, `setRealTimeSample` gets it before
  // `loadObjects` runs. 1 when the option and both object sections were found, else 0 (a
  // missing, unreadable or empty file, or running out of memory, included).
  static int Load(std::u16string_view path, const std::function<void(bool)>& setRealTimeSample,
                  const ObjectSections& loadObjects) noexcept;

  // The two object sections of `objects`, kinds told apart by their type name, list order
  // kept within each kind. SaveObjects returns 1. LoadObjects searches on from the current
  // element: 1 when both sections were found, else 0; a missing object element does not count.
  static int SaveObjects(CXmlDocument& doc, ObjectList objects);
  static int LoadObjects(CXmlDocument& doc, ObjectList objects);

  // Helpers for the objects' own elements.
  static bool AddFlag(CXmlDocument& doc, const char16_t* name, bool value);
  static bool AddNumber(CXmlDocument& doc, const char16_t* name, std::uint16_t value);
  // The next element `name` at the current level, made current: its text is "TRUE" exactly.
  static std::optional<bool> FindFlag(CXmlDocument& doc, const char16_t* name);
  // The next element `name` at the current level, made current: its text as a number.
  static std::optional<std::uint16_t> FindNumber(CXmlDocument& doc, const char16_t* name);

  // A number as the file holds it: leading white space skipped, an optional sign and the
  // digits up to the first other character, 0 without digits, held at the signed 32-bit bounds;
  // the low 16 bits are kept. "-1" gives 65535, "70000" 4464, "0x20" 0.
  static std::uint16_t ParseNumber(std::u16string_view text);
  static std::u16string FormatNumber(std::uint16_t value);

private:
  static void SaveSection(CXmlDocument& doc, const char16_t* section, std::u16string_view typeName,
                          ObjectList objects);
  static bool LoadSection(CXmlDocument& doc, const char16_t* section, std::u16string_view typeName,
                          ObjectList objects);
};
