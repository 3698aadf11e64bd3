#pragma once
// The lowest layer of the XML component: a cursor over a UTF-16 text (TextScanner), the
// tokenizer that cuts the text into tokens (NextToken), and the helpers that scan names and
// attributes inside a tag.
//
// Nothing here owns a text: every call works on the view the scanner holds, and every offset
// counts UTF-16 code units from the start of that view. The end of the view is where every
// scan stops; a zero code unit inside it is an ordinary character. The tokenizer never fails:
// markup that breaks the rules becomes a malformed token whose entries (result-report form,
// see ResultReport.h) are appended to the token's `errors`, and reading goes on after it.
// NextToken reads each code unit once and allocates nothing unless it reports an error.
//
// The scans over character data and comments test many code units at once where the processor
// allows (ScanLevel); every level gives the same tokens.
//
// A scanner and a token are used by one thread at a time.

#include <cstdint>
#include <string>
#include <string_view>

enum class NodeKind : std::int32_t {
  kEndTag = 0,
  kStartTag = 1,
  kText = 2,
  kWhiteSpace = 4,
  kCDataSection = 8,
  kProcessingInstruction = 0x10,
  kComment = 0x20,
  kDocumentType = 0x40,
  kMalformed = -1,
  kEndOfText = -2,
};

// How the tokenizer's scans over character data and comments test code units: one at a time,
// or 16 at once with SSE2 (part of every x86-64; the plain scans serve other processors). Inside
// tags every level compares unit by unit: names and values are a few units long, and block
// tests there (8 or 16 units, SSE2; 32, AVX2; bit masks of 64 units, AVX-512) were measured
// slower on panel files and generated documents alike, each block's result being needed before
// the next step can start, where the unit-by-unit loop runs ahead on its predicted branches.
enum class ScanLevel : std::uint8_t { kPlain = 0, kSse2 = 1 };

// The level the scans use now, and the best one this build has.
ScanLevel GetScanLevel();
ScanLevel GetBestScanLevel();
// For tests that hold the levels to the same result: sets the level of every later scan, in
// every thread (a level above GetBestScanLevel() is cut to it). Returns the level set.
ScanLevel SetScanLevel(ScanLevel level);

// NodeToken::flags: the start tag ends in "/>".
constexpr std::uint32_t kTokenEmptyElement = 0x10000;
// TextScanner::flags: the last token FindAttribute read was a quoted value.
constexpr std::uint32_t kScanQuotedValue = 0x8000;
// TextScanner::flags (a document's modeFlags): names compare ASCII letters without case.
constexpr std::uint32_t kScanIgnoreCase = 0x08;

struct NodeToken {
  NodeKind kind = NodeKind::kEndOfText;
  std::int32_t start = 0;
  std::int32_t length = 0;
  std::uint32_t flags = 0;
  // Result-report entries for the syntax errors met in this token; NextToken appends, the
  // caller clears (clearing keeps the capacity, so a parse allocates once at most).
  std::u16string errors;
};

struct TextScanner {
  // First and last code unit of the last token or name read; tokenEnd = tokenStart - 1 when
  // it is empty.
  std::int32_t tokenStart = 0;
  std::int32_t tokenEnd = -1;
  // The next code unit to read.
  std::int32_t pos = 0;
  std::u16string_view text;
  // The document's modeFlags, plus kScanQuotedValue.
  std::uint32_t flags = 0;

  TextScanner() = default;
  explicit TextScanner(std::u16string_view scanText, std::uint32_t scanFlags = 0, std::int32_t startPos = 0)
      : pos(startPos), text(scanText), flags(scanFlags) {}

  // The last token read (tokenStart through tokenEnd). Inline: the parser asks for every
  // tag's name.
  std::u16string_view Token() const {
    if (tokenEnd < tokenStart || tokenStart < 0 || static_cast<std::size_t>(tokenEnd) >= text.size()) return {};
    return {text.data() + tokenStart, static_cast<std::size_t>(tokenEnd - tokenStart + 1)};
  }
};

// Reads one token at scanner.pos, fills `token` (its errors are appended to, not cleared) and
// returns its kind. Afterwards pos is the offset after the token. For start tags, end tags and
// processing instructions, tokenStart and tokenEnd hold the tag's name.
NodeKind NextToken(TextScanner& scanner, NodeToken& token);

// Advances pos to the next '<', or to the end of the text: over what NextToken would read as
// text and white-space tokens (several of them when the text holds a '>'). For a reader that
// passes over character data, as the parser does. Inline for the common case of markup
// following markup.
void SkipCharacterData(TextScanner& scanner);
inline void SkipToMarkup(TextScanner& scanner) {
  if (scanner.pos >= 0 && static_cast<std::size_t>(scanner.pos) < scanner.text.size() &&
      scanner.text[static_cast<std::size_t>(scanner.pos)] != u'<') {
    SkipCharacterData(scanner);
  }
}

// The short path for the two tags a document is mostly made of, taken by the parser at every
// scan level but the plain one (so that the levels can be held to the same index): at `start`
// (a '<') a start tag whose every '=' outside values is followed at once by a quote mark, or an
// end tag, either ending before `end`. For those, the kind NextToken would read (kStartTag or
// kEndTag), the tag's name and flags as NextToken gives them, and where the tag ends; for any
// other markup kind is kEndOfText, and NextToken reads it. Inline, in the parser's loop.
struct CommonTag {
  NodeKind kind;
  std::uint32_t flags;  // kTokenEmptyElement or 0
  // The name as a pointer and a length rather than a view: a view handed on was copied through
  // the stack whole, a store-forwarding stall on every tag.
  const char16_t* name;
  std::size_t nameLength;
  const char16_t* next;  // after the tag's '>'
};
inline CommonTag ReadCommonTag(const char16_t* start, const char16_t* end);

// Advances pos over white space (tab, line feed, carriage return, space); tokenStart = pos,
// tokenEnd = pos - 1. True when pos is not at the end of the text.
bool SkipWhiteSpace(TextScanner& scanner);

// SkipWhiteSpace, then reads a name up to the first name-end character (or that character alone
// when it comes first) into tokenStart..tokenEnd. False at the end of the text.
bool ReadName(TextScanner& scanner);

// The scanner stands inside a start tag, at or before its name. Looks for the attribute `name`
// (compared as by MatchesName, case by the scanner's kScanIgnoreCase): true with tokenStart..
// tokenEnd on its value (without quotes; kScanQuotedValue says whether it had them), or on its
// name when it has no '='. False at '/', '>' or '?' (pos then stands before the white space in
// front of it) or at the end of the text. A null name asks whether the tag has any attribute.
bool FindAttribute(TextScanner& scanner, const char16_t* name);

// Compares `count` code units of a and b (a code unit past the end of a view counts as 0).
// With ignoreCase 'a'..'z' count as 'A'..'Z' until a pair of equal code units above 0x7F has
// been passed; later pairs compare exactly. Returns <0, 0 or >0 as the first difference says.
int CompareNames(std::u16string_view a, std::u16string_view b, std::size_t count, bool ignoreCase);

// True when `wanted` begins with `found` (CompareNames over found's length) and ends there or
// continues with a name delimiter (space, '/', '=', '[', ']').
bool MatchesName(std::u16string_view found, std::u16string_view wanted, bool ignoreCase);

// Character classes shared by the component.
constexpr bool IsXmlWhiteSpace(char16_t c) {
  return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}
bool IsNameDelimiter(std::u16string_view text, std::size_t pos);
// Characters that end a name that ReadName scans inside a tag.
constexpr bool IsNameEnd(char16_t c) {
  switch (c) {
    case u'\t': case u'\n': case u'\r': case u' ': case u'!': case u'"': case u'\'':
    case u'/': case u';': case u'<': case u'=': case u'>': case u'?': case u'\\':
      return true;
    default:
      return false;
  }
}

// 'A'..'Z', '_', ':' or anything above 0x60 ('a'..'z' and every non-ASCII code unit).
constexpr bool BeginsStartTag(char16_t c) {
  return (c >= u'A' && c <= u'Z') || c == u'_' || c == u':' || c > 0x60;
}

// What ends a tag name that NextToken reads (not ReadName's wider set).
constexpr bool EndsTagName(char16_t c) {
  return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ' || c == u'/' || c == u'>';
}

// The scans of the short path: each finds the first unit from p on (end at most) that stops it.
// Four units a round with one test of the end: these scans are most of a parse, and unrolled
// they made a whole one 5-10% faster than unit-by-unit loops.
template <typename Stops>
inline const char16_t* FindFirst(const char16_t* p, const char16_t* end, Stops stops) {
  for (; end - p >= 4; p += 4) {
    if (stops(p[0])) return p;
    if (stops(p[1])) return p + 1;
    if (stops(p[2])) return p + 2;
    if (stops(p[3])) return p + 3;
  }
  while (p < end && !stops(*p)) ++p;
  return p;
}

inline const char16_t* FindUnit(const char16_t* p, const char16_t* end, char16_t unit) {
  return FindFirst(p, end, [unit](char16_t c) { return c == unit; });
}

inline const char16_t* FindTagNameEnd(const char16_t* p, const char16_t* end) {
  return FindFirst(p, end, EndsTagName);
}

inline const char16_t* FindEqualsOrGt(const char16_t* p, const char16_t* end) {
  // '=' and '>' are neighbours: one comparison tests for both.
  return FindFirst(p, end, [](char16_t c) { return static_cast<char16_t>(c - u'=') <= 1; });
}

inline CommonTag ReadCommonTag(const char16_t* const start, const char16_t* const end) {
  // Pointers rather than offsets: the loops below are most of a parse, and offsets cost a
  // sign extension per unit.
  constexpr CommonTag kOther{NodeKind::kEndOfText, 0, nullptr, 0, nullptr};
  const char16_t* p = start + 1;
  if (p >= end) return kOther;
  const bool endTag = *p == u'/';
  if (endTag) {
    ++p;
  } else if (!BeginsStartTag(*p)) {
    return kOther;
  }
  const char16_t* const nameStart = p;
  p = FindTagNameEnd(p, end);
  const auto nameLength = static_cast<std::size_t>(p - nameStart);
  std::uint32_t flags = 0;
  if (endTag) {
    p = FindUnit(p, end, u'>');
    if (p >= end) return kOther;
  } else {
    for (;;) {
      p = FindEqualsOrGt(p, end);
      if (p >= end) return kOther;
      if (*p == u'>') break;
      if (p[-1] == u'=' || end - p < 2) return kOther;
      const char16_t quote = p[1];
      if (quote != u'"' && quote != u'\'') return kOther;
      p = FindUnit(p + 2, end, quote);
      if (p >= end) return kOther;
      ++p;
    }
    if (p[-1] == u'/') flags = kTokenEmptyElement;
  }
  return {endTag ? NodeKind::kEndTag : NodeKind::kStartTag, flags, nameStart, nameLength, p + 1};
}
