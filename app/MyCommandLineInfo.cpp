/*
 * Copies each argument into a fixed slot, then scans the slots for "Owner" followed by a known
 * owner name. ParseCommandLine strips one switch mark and feeds ParseParam in order; ReadOwner
 * reads only what ParseParam stored.
 */
#include "app/MyCommandLineInfo.h"

namespace {

constexpr std::u16string_view kOwnerKeyword = u"Owner";

struct OwnerName {
  std::u16string_view name;
  int nKind;
};
constexpr OwnerName kOwnerNames[] = {
    {u"VEVO", CMyCommandLineInfo::kOwnerVevo},
    {u"RUVORO", CMyCommandLineInfo::kOwnerRuvoro},
};

bool IsSwitchMark(char16_t unit) { return unit == u'-' || unit == u'/'; }

}  // namespace

void CMyCommandLineInfo::ParseParam(const char16_t* pszParam, bool /*bFlag*/, bool /*bLast*/) {
  // Null arguments and the eleventh and later ones are dropped without notice.
  if (!pszParam || m_nParamCount >= kMaxParams) return;
  char16_t* pSlot = m_szParams[m_nParamCount];
  int nLength = 0;
  // At most 254 units are copied, so the zero at index 254 still fits the 255-unit slot.
  while (nLength < kMaxParamLength && pszParam[nLength] != u'\0') {
    pSlot[nLength] = pszParam[nLength];
    ++nLength;
  }
  pSlot[nLength] = u'\0';
  ++m_nParamCount;
}

void CMyCommandLineInfo::ParseCommandLine(const std::vector<std::u16string>& arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::u16string& argument = arguments[i];
    const bool bFlag = !argument.empty() && IsSwitchMark(argument.front());
    // c_str() stops at an embedded zero unit, as a C string argument would.
    ParseParam(argument.c_str() + (bFlag ? 1 : 0), bFlag, i + 1 == arguments.size());
  }
}

void CMyCommandLineInfo::ReadOwner(int& nOwnerKind) const {
  int i = 0;
  while (i < m_nParamCount) {
    // A trailing "Owner" with nothing after it is skipped like any other word.
    if (GetParam(i) != kOwnerKeyword || i + 1 >= m_nParamCount) {
      ++i;
      continue;
    }
    for (const OwnerName& owner : kOwnerNames) {
      if (GetParam(i + 1) == owner.name) nOwnerKind = owner.nKind;
    }
    // Steps past the value, so a value spelled "Owner" is never read as a keyword.
    i += 2;
  }
}
