// CMyCommandLineInfo: the display's command line, kept as text and read for the owner.
//
// ParseCommandLine hands every argument after the program name to ParseParam, in order, with
// one leading '-' or '/' removed. ParseParam keeps them all as text in ten fixed slots; no
// standard switch of the platform means anything here. The arguments are untrusted: an eleventh
// and later argument is dropped and an argument longer than kMaxParamLength units is cut short,
// so nothing is ever written beyond a slot.
//
// ReadOwner looks for "Owner" followed by "VEVO" (owner kind 1) or "RUVORO" (2), exactly and
// case-sensitively; the last such pair decides, and a pair with another value changes nothing.
//
// Threads: the main thread only, during start-up.

#pragma once

#include <string>
#include <string_view>
#include <vector>

class CMyCommandLineInfo {
 public:
  static constexpr int kMaxParams = 10;
  static constexpr int kSlotLength = 255;  // units, the terminating zero included
  static constexpr int kMaxParamLength = kSlotLength - 1;

  static constexpr int kOwnerNone = 0;
  static constexpr int kOwnerVevo = 1;
  static constexpr int kOwnerRuvoro = 2;

  CMyCommandLineInfo() = default;
  CMyCommandLineInfo(const CMyCommandLineInfo&) = delete;
  CMyCommandLineInfo& operator=(const CMyCommandLineInfo&) = delete;
  virtual ~CMyCommandLineInfo() = default;

  // Keeps pszParam in the next free slot; bFlag and bLast are not looked at.
  virtual void ParseParam(const char16_t* pszParam, bool bFlag, bool bLast);
  // Every argument after the program name, in order.
  void ParseCommandLine(const std::vector<std::u16string>& arguments);
  // Sets nOwnerKind from the "Owner" pairs; leaves it alone when none names a known owner.
  void ReadOwner(int& nOwnerKind) const;

  int GetParamCount() const { return m_nParamCount; }
  std::u16string_view GetParam(int i) const { return m_szParams[i]; }

 private:
  char16_t m_szParams[kMaxParams][kSlotLength] = {};
  int m_nParamCount = 0;
};
