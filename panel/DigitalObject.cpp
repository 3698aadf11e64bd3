#include "panel/DigitalObject.h"

#include "panel/PanelFile.h"
#include "xml/XmlDocument.h"

CDigitalObject::CDigitalObject(std::u16string_view name, const CRect& rect)
    : m_rect(rect), m_strName(name) {}

CDigitalObject::~CDigitalObject() = default;

std::optional<std::uint8_t> CDigitalObject::FindValue(const RamValueMap& values,
                                                      std::uint16_t address) {
  const auto found = values.find(address);
  if (found == values.end())
    return std::nullopt;
  return found->second;
}

bool CDigitalObject::IsBitSet(std::uint8_t value, std::uint16_t bitIndex) {
  constexpr std::uint16_t kBitsPerByte = 8;
  if (bitIndex >= kBitsPerByte)
    return false;
  return ((value >> bitIndex) & 1u) != 0;
}

void CDigitalObject::SaveElementHead(CXmlDocument& doc, std::uint16_t address) const {
  doc.AddElement(m_strName.c_str());
  doc.EnterElement();
  CPanelFile::AddFlag(doc, u"Enabled", m_bEnabled.load(std::memory_order_relaxed));
  CPanelFile::AddNumber(doc, u"Address", address);
}

bool CDigitalObject::LoadElementHead(CXmlDocument& doc, std::atomic<std::uint16_t>& address) {
  if (!doc.FindElement(m_strName.c_str()))
    return false;
  doc.EnterElement();
  // Each value is taken the moment it is read: a child missing further on keeps these.
  const auto enabled = CPanelFile::FindFlag(doc, u"Enabled");
  if (!enabled)
    return false;
  m_bEnabled.store(*enabled, std::memory_order_relaxed);
  const auto value = CPanelFile::FindNumber(doc, u"Address");
  if (!value)
    return false;
  address.store(*value, std::memory_order_relaxed);
  return true;
}
