#include "xml/OpenTagStack.h"

#include "xml/XmlTokenizer.h"

namespace {

// FNV-1a over the code units of a name as the case rule sees it: with the rule on, 'a'..'z'
// count as 'A'..'Z' up to the first code unit above 0x7F, and from there on every code unit
// counts as it is. Two names that CompareNames calls equal therefore hash alike: where they
// are equal under the rule their first code units above 0x7F stand at the same offset.
class CFoldedNameHash {
public:
  explicit CFoldedNameHash(bool ignoreCase) : m_bExact(!ignoreCase) {}

  void Add(char16_t c) {
    if (!m_bExact) {
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
      if (c > 0x7F) m_bExact = true;
    }
    m_nValue = (m_nValue ^ c) * 0x100000001B3ull;
  }

  std::uint64_t Value() const { return m_nValue; }

private:
  std::uint64_t m_nValue = 0xCBF29CE484222325ull;
  bool m_bExact;
};

}  // namespace

void COpenTagStack::Truncate(std::size_t keep) {
  if (m_bCounting && keep == 0) {
    m_counts.clear();
  } else if (m_bCounting) {
    for (std::size_t k = m_entries.size(); k > keep; --k) CountNames(m_entries[k - 1], -1);
  }
  if (keep < m_entries.size()) m_entries.resize(keep);
}

std::size_t COpenTagStack::FindEndedBelowTop(std::u16string_view name) {
  if (!m_bCounting) StartCounting();
  // A damaged text tends to repeat one stray end tag; what was lone stays lone until a push.
  if (m_lastLone && name == *m_lastLone) return 0;
  if (!m_counts.contains(HashName(name))) {
    m_lastLone = name;
    return 0;
  }
  for (std::size_t m = m_entries.size(); m > 0; --m) {
    ++m_nNamesCompared;
    if (MatchesName(name, m_entries[m - 1].Name(), m_bIgnoreCase)) return m;
  }
  return 0;
}

// Runs of one name (a damaged text repeating one unended tag) are counted in one step.
void COpenTagStack::StartCounting() {
  m_bCounting = true;
  for (std::size_t k = 0; k < m_entries.size();) {
    std::size_t run = 1;
    while (k + run < m_entries.size() && m_entries[k + run].Name() == m_entries[k].Name()) ++run;
    CountNames(m_entries[k], static_cast<std::int32_t>(run));
    k += run;
  }
}

// An end tag named N matches an entry when the entry's name begins with N and ends there or
// goes on with a name delimiter, so each such beginning is counted, hashed in one pass.
void COpenTagStack::CountNames(const Entry& entry, std::int32_t delta) {
  const std::u16string_view name = entry.Name();
  CFoldedNameHash hash(m_bIgnoreCase);
  for (std::size_t p = 0;; ++p) {
    if (IsNameDelimiter(name, p)) {
      const auto it = m_counts.try_emplace(hash.Value(), 0).first;
      it->second += delta;
      if (it->second == 0) m_counts.erase(it);
    }
    if (p == name.size()) return;
    hash.Add(name[p]);
  }
}

std::uint64_t COpenTagStack::HashName(std::u16string_view name) const {
  CFoldedNameHash hash(m_bIgnoreCase);
  for (const char16_t c : name) hash.Add(c);
  return hash.Value();
}
