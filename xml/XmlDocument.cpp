#include "xml/XmlDocument.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "xml/OpenTagStack.h"
#include "xml/EncodingTable.h"
#include "xml/ResultReport.h"
#include "xml/TextConverter.h"
#include "xml/XmlTokenizer.h"

namespace {

constexpr std::int32_t kMaxRecords = std::numeric_limits<std::int32_t>::max();

// Levels deeper than the field holds stay at its largest value rather than spill into the flag
// bits beside it.
std::uint32_t ClampLevel(std::int64_t level) {
  return static_cast<std::uint32_t>(std::min<std::int64_t>(level, ElementRecord::kLevelMask));
}

}  // namespace

// One parse of the document text. The names of open start tags are views into the text, which
// does not move while parsing, so a start tag costs no allocation. The text may still be
// growing at its end (CParseAlong): Advance then takes what is there and stops where markup
// reaches the end, as that markup may read differently once more text follows.
class CXmlDocument::CParser {
public:
  // Report entries go to `report`: the document's own, or one kept apart while a file is read.
  CParser(CXmlDocument& document, std::u16string& report)
      : m_doc(document), m_report(report), m_scanner(document.m_strText, document.m_nModeFlags),
        m_openTags(document.IgnoresCase()), m_bCommonTags(GetScanLevel() != ScanLevel::kPlain) {}

  // Indexes the text from where the last call stopped. With `whole` the text is complete and
  // the index is finished; without, returns the offset of the markup left for a later call
  // (the text's size when none was).
  std::int32_t Advance(bool whole) {
    m_scanner.text = m_doc.m_strText;
    // The common tags are read from locals, which the record stores cannot touch, so that the
    // loop keeps its place in registers; the scanner is brought up to date for NextToken and
    // on the way out.
    const char16_t* const text = m_scanner.text.data();
    const auto end = static_cast<std::int32_t>(m_scanner.text.size());
    std::int32_t pos = m_scanner.pos;
    for (;;) {
      // Character data means nothing to the index; the scan goes straight to the next markup.
      pos = SkipToNextMarkup(text, pos, end);
      const std::int32_t start = pos;
      if (!whole && start >= end) {
        m_scanner.pos = start;
        return end;
      }
      if (m_bCommonTags && start < end) {
        const CommonTag tag = ReadCommonTag(text + start, text + end);
        if (tag.kind != NodeKind::kEndOfText) {
          pos = static_cast<std::int32_t>(tag.next - text);
          // A tag that ends at the end of the text may be cut off.
          if (!whole && pos >= end) {
            m_scanner.pos = start;
            return start;
          }
          if (tag.kind == NodeKind::kStartTag) {
            AddStartTag(start, pos - start, tag.flags, tag.name, tag.nameLength);
          } else {
            AddEndTag(start, pos - start, tag.name, tag.nameLength);
          }
          continue;
        }
      }
      m_scanner.pos = start;
      const NodeKind kind = NextToken(m_scanner, m_token);
      pos = m_scanner.pos;
      // A token that ends before the end of the text has been decided by what it read; one
      // that reaches the end may be cut off.
      if (!whole && pos >= end) {
        m_scanner.pos = start;
        m_token.errors.clear();
        return start;
      }
      switch (kind) {
        case NodeKind::kEndOfText:
          CloseUnended(0, end);
          if (m_bLifted) RelevelAll();
          return end;
        case NodeKind::kStartTag:
          AddStartTag(m_token.start, m_token.length, m_token.flags, m_scanner.Token().data(), m_scanner.Token().size());
          break;
        case NodeKind::kEndTag:
          AddEndTag(m_token.start, m_token.length, m_scanner.Token().data(), m_scanner.Token().size());
          break;
        case NodeKind::kMalformed:
          OnMalformed(m_token.errors);
          m_token.errors.clear();
          break;
        default:
          break;  // text, white space, CDATA, comments, instructions, document type
      }
    }
  }

  std::int32_t FirstStartTag() const { return m_nFirst; }

private:
  ElementRecord& Record(std::int32_t position) { return m_doc.Record(position); }

  // SkipToMarkup from pos with the first 16 units tested here: most runs of character data
  // between tags are a line end and an indent, or a short label (16 measured better than 8, and
  // than 32, which slows texts a little longer than that).
  std::int32_t SkipToNextMarkup(const char16_t* text, std::int32_t pos, std::int32_t end) {
    constexpr std::int32_t kNearUnits = 16;
    if (end - pos < kNearUnits) {
      while (pos < end && text[pos] != u'<') ++pos;
      return pos;
    }
    // Unrolled, with one test of the end for all of them, as the short path's scans are.
    for (std::int32_t k = 0; k < kNearUnits; ++k) {
      if (text[pos + k] == u'<') return pos + k;
    }
    m_scanner.pos = pos + kNearUnits - 1;
    SkipCharacterData(m_scanner);
    return m_scanner.pos;
  }

  // AddStartTag and AddEndTag are inlined into the loop: a call per tag measured 3% of a parse.
  // `start` and `length` are the tag's; its name is the `nameLength` units at `name`
  // (`nameStart`) in the text.
  [[gnu::always_inline]] void AddStartTag(std::int32_t start, std::int32_t length, std::uint32_t flags,
                                          const char16_t* name, std::size_t nameLength) {
    if (static_cast<std::uint32_t>(length) > ElementRecord::kMaxStartTagLength) {
      // The start-tag length would not fit its 22 bits: the tag is left out of the index
      // as malformed markup rather than recorded with a wrong length.
      OnTooLong(u"start_tag", start);
      return;
    }
    const std::int32_t r = m_doc.TakeRecord();
    if (r == 0) {
      OnTooLong(u"element_count", start);
      return;
    }
    if (m_nFirst == 0) m_nFirst = r;
    // The record is written whole in one store, after the links that lead to it.
    const std::uint32_t level = ClampLevel(static_cast<std::int64_t>(m_openTags.Size()));
    const auto [prev, firstChildFlag] = AppendChild(r);
    Record(r) = ElementRecord{start, length, static_cast<std::uint32_t>(length) & ElementRecord::kStartTagMask,
                              firstChildFlag | level, m_nParent, 0, 0, prev};
    if (flags & kTokenEmptyElement) return;
    m_openTags.Push({name, nameLength}, r);
    m_nParent = r;
  }

  struct ChildLink {
    std::int32_t prev;   // the new record's prev
    std::uint32_t flag;  // kElementFirstChild or 0
  };

  // Links r as the last child of the current parent; returns what r's own record holds of it.
  ChildLink AppendChild(std::int32_t r) {
    ElementRecord& parent = Record(m_nParent);
    if (parent.firstChild == 0) {
      parent.firstChild = r;
      return {r, kElementFirstChild};
    }
    ElementRecord& first = Record(parent.firstChild);
    const std::int32_t last = first.prev;
    Record(last).next = r;
    first.prev = r;
    return {last, 0};
  }

  [[gnu::always_inline]] void AddEndTag(std::int32_t start, std::int32_t length, const char16_t* nameStart,
                                        std::size_t nameLength) {
    if (static_cast<std::uint32_t>(length) > ElementRecord::kMaxEndTagLength) {
      // Its length would not fit the 10 bits of the end-tag field; the element it would end
      // stays open and is closed as unended later.
      OnTooLong(u"end_tag", start);
      return;
    }
    const std::u16string_view name(nameStart, nameLength);
    const std::size_t m = m_openTags.FindEnded(name);
    if (m == 0) {
      MarkError();
      if (ReportHasRoom()) {
        AddReportEntry(m_report, u"lone_end_tag", ReportText::kTagName, name,
                       ReportNumber::kOffset, start);
      }
      return;
    }
    const std::int32_t matched = m_openTags[m - 1].position;
    ElementRecord& record = Record(matched);
    record.length = start + length - record.start;
    record.SetTagLengths(record.StartTagLength(), static_cast<std::uint32_t>(length));
    if (m_openTags.Size() > m) CloseUnended(m, start + 1);
    m_openTags.Pop();
    m_nParent = Record(matched).parent;
  }

  void OnMalformed(const std::u16string& errors) {
    MarkError();
    AppendReportEntries(m_report, errors);
  }

  void OnTooLong(std::u16string_view type, std::int32_t start) {
    MarkError();
    AddReportEntry(m_report, u"tag_too_long", ReportText::kType, type, ReportNumber::kOffset, start);
  }

  // AddReportEntry adds nothing to a full report; a damaged text fills it early and then has
  // an entry for nearly every tag, so the parser looks first.
  bool ReportHasRoom() const { return m_report.size() < kReportCeiling; }

  void MarkError() {
    Record(0).flags |= kDocumentNotWellFormed;
    Record(m_nParent).flags |= kElementHasError;
  }

  void CloseUnended(std::size_t keep, std::int32_t offset2);
  void LiftChildren(std::size_t keep);
  void RelevelAll();

  CXmlDocument& m_doc;
  std::u16string& m_report;
  TextScanner m_scanner;
  NodeToken m_token;
  COpenTagStack m_openTags;
  std::int32_t m_nParent = 0;  // the innermost open element (0: the top level)
  std::int32_t m_nFirst = 0;
  bool m_bLifted = false;  // children of an unended element moved up a level
  bool m_bCommonTags;      // ReadCommonTag before NextToken
};

// Closes every open element above stack depth `keep`, innermost first. Each closed element is
// its start tag alone, and its children become its following siblings. Done one at a time,
// nested unended tags (HTML's <br> in a long paragraph) would move the same children again at
// every level, quadratic in the depth; the final shape is the same chain built once: each
// closed element followed by its children, the next closed element being the last of them.
void CXmlDocument::CParser::CloseUnended(std::size_t keep, std::int32_t offset2) {
  if (m_openTags.Size() <= keep) return;
  Record(0).flags |= kDocumentNotWellFormed;
  for (std::size_t k = m_openTags.Size(); k > keep; --k) {
    const COpenTagStack::Entry& tag = m_openTags[k - 1];
    ElementRecord& record = Record(tag.position);
    record.SetTagLengths(record.StartTagLength(), 0);
    record.flags |= kElementUnended;
    record.length = static_cast<std::int32_t>(record.StartTagLength());
    if (record.flags & kElementHasError) {
      record.flags &= ~kElementHasError;
      Record(record.parent).flags |= kElementHasError;
    }
    if (ReportHasRoom()) {
      AddReportEntry(m_report, u"unended_start_tag", ReportText::kTagName, tag.Name(),
                     ReportNumber::kOffset, record.start, offset2);
    }
  }
  LiftChildren(keep);
  m_nParent = Record(m_openTags[keep].position).parent;
  m_openTags.Truncate(keep);
}

void CXmlDocument::CParser::LiftChildren(std::size_t keep) {
  const std::int32_t outer = m_openTags[keep].position;
  const std::int32_t holder = Record(outer).parent;
  std::int32_t last = outer;
  for (std::size_t k = keep; k < m_openTags.Size(); ++k) {
    ElementRecord& closed = Record(m_openTags[k].position);
    const std::int32_t child = closed.firstChild;
    closed.firstChild = 0;
    if (child == 0) continue;
    m_bLifted = true;
    // `closed` is the last element of the chain so far; its children follow it.
    const std::int32_t lastChild = Record(child).prev;
    closed.next = child;
    Record(child).prev = m_openTags[k].position;
    Record(child).flags &= ~kElementFirstChild;
    for (std::int32_t c = child; c != 0; c = Record(c).next) Record(c).parent = holder;
    last = lastChild;
  }
  const std::int32_t first = Record(holder).firstChild;
  Record(first).prev = last;
}

// Lifted children keep the level of the depth they were read at, one or more too deep for their
// new place. Rather than re-level each lifted subtree (quadratic for nested unended tags), the
// whole tree is levelled once after the parse, and only when something was lifted, so every
// level is its parent's plus 1 as the record says and as edits assume.
void CXmlDocument::CParser::RelevelAll() {
  std::int32_t node = Record(0).firstChild;
  while (node != 0) {
    ElementRecord& record = Record(node);
    const std::int32_t parent = record.parent;
    record.SetLevel(parent == 0 ? 0 : ClampLevel(static_cast<std::int64_t>(Record(parent).Level()) + 1));
    if (record.firstChild != 0) {
      node = record.firstChild;
      continue;
    }
    while (node != 0 && Record(node).next == 0) node = Record(node).parent;
    if (node != 0) node = Record(node).next;
  }
}

CXmlDocument::CXmlDocument() { SetDocumentText(nullptr); }

CXmlDocument::CXmlDocument(const char16_t* text) { SetDocumentText(text); }

CXmlDocument::CXmlDocument(std::u16string_view text) { SetDocumentText(text); }

CXmlDocument::CXmlDocument(std::u16string&& text) { SetDocumentText(std::move(text)); }

CXmlDocument::~CXmlDocument() = default;

bool CXmlDocument::SetDocumentText(const char16_t* text) {
  if (text == nullptr) {
    m_strText.clear();
    m_elementTable.Release();
    m_strResultReport.clear();
    return Parse();
  }
  return SetDocumentText(std::u16string_view(text));
}

bool CXmlDocument::SetDocumentText(std::u16string_view text) {
  m_strText.assign(text);
  m_strResultReport.clear();
  return Parse();
}

bool CXmlDocument::SetDocumentText(std::u16string&& text) {
  m_strText = std::move(text);
  m_strResultReport.clear();
  return Parse();
}

bool CXmlDocument::SetDocumentText(std::string_view utf8) {
  IndexWhileConverting([&](CConvertedTextReader* reader) {
    m_strResultReport.clear();
    CTextConverter(kCodePageUtf8, kCodePageUtf16LE).ConvertToString(utf8.data(), utf8.size(), m_strText, reader);
  });
  return IsWellFormed();
}

bool CXmlDocument::Parse() {
  try {
    BeginIndex(m_strText.size());
    if (m_strText.empty()) return false;
    CParser parser(*this, m_strResultReport);
    parser.Advance(true);
    CompleteIndex(parser);
  } catch (...) {
    // Out of memory: the allocation failure goes on to the caller, but never past a
    // half-built index.
    ResetIndex();
    throw;
  }
  return IsWellFormed();
}

// Indexes the document's text while a converter appends it, each block while it is still in
// the cache. Report entries are kept apart until the end: the reader of a file adds its own
// entries before the parse's once the conversion is over, and the ceiling must then cut the
// parse's entries where it would have cut them after those.
class CXmlDocument::CParseAlong final : public CConvertedTextReader {
public:
  // The parser takes the text in steps of about this many code units (128 KB): small enough
  // to still be in the cache the converter wrote it through, large enough that the two do not
  // keep displacing each other's state.
  static constexpr std::size_t kStepUnits = 65536;
  explicit CParseAlong(CXmlDocument& document) : m_doc(document) {}

  void ReadAppended(const std::u16string& text) override {
    if (text.size() < m_nResumeAt || m_bLost) return;
    if (!m_parser) {
      if (text.empty()) return;
      m_pText = text.data();
      m_doc.BeginIndex(text.capacity());
      m_parser.emplace(m_doc, m_report);
    }
    if (text.data() != m_pText) {
      // The text moved: the open tags' names would point into freed memory. It is parsed whole
      // at the end instead.
      m_bLost = true;
      return;
    }
    const auto size = static_cast<std::int32_t>(text.size());
    m_nSeen = text.size();
    const std::int32_t waiting = m_parser->Advance(false);
    // Markup cut off by the end is read again from its start; waiting until the text after it
    // has doubled keeps one long construct (a comment of megabytes) from being read again for
    // every step.
    m_nResumeAt = static_cast<std::size_t>(size) + std::max<std::size_t>(kStepUnits, static_cast<std::size_t>(size - waiting));
  }

  // After the conversion: the rest of the index, or a whole parse when the text could not be
  // followed as it came.
  void Finish() {
    // A read that failed part-way has emptied the text the parser followed.
    if (!m_parser || m_bLost || m_doc.m_strText.data() != m_pText || m_doc.m_strText.size() < m_nSeen) {
      m_doc.Parse();
      return;
    }
    m_parser->Advance(true);
    AppendReportEntries(m_doc.m_strResultReport, m_report);
    m_doc.CompleteIndex(*m_parser);
  }

private:
  CXmlDocument& m_doc;
  std::optional<CParser> m_parser;
  std::u16string m_report;
  const char16_t* m_pText = nullptr;
  std::size_t m_nResumeAt = kStepUnits;
  std::size_t m_nSeen = 0;  // the text's length when the parser last read it
  bool m_bLost = false;
};

void CXmlDocument::IndexWhileConverting(const std::function<void(CConvertedTextReader*)>& convert) {
  try {
    ResetIndex();
    CParseAlong along(*this);
    convert(&along);
    along.Finish();
  } catch (...) {
    ResetIndex();
    throw;
  }
}

void CXmlDocument::BeginIndex(std::size_t expectedUnits) {
  ResetIndex();
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(expectedUnits, kMaxRecords));
  m_elementTable.Grow(length / 64 + 8);
  Record(0) = ElementRecord{};
  m_nRecordCount = 1;
}

void CXmlDocument::CompleteIndex(const CParser& parser) {
  ElementRecord& document = Record(0);
  document.length = static_cast<std::int32_t>(std::min<std::size_t>(m_strText.size(), kMaxRecords));
  if (parser.FirstStartTag() == 0) {
    AddReportEntry(m_strResultReport, u"no_root_element");
  } else {
    document.firstChild = parser.FirstStartTag();
    if (Record(document.firstChild).next != 0) AddReportEntry(m_strResultReport, u"root_has_sibling");
  }
  m_nParentIndex = m_nCurrentIndex = m_nChildIndex = 0;
}

void CXmlDocument::ResetIndex() {
  m_nParentIndex = m_nCurrentIndex = m_nChildIndex = 0;
  m_nRecordCount = m_elementTable.Capacity() > 0 ? 1 : 0;
  if (m_nRecordCount > 0) {
    Record(0) = ElementRecord{};
    Record(0).flags = kDocumentNotWellFormed;
  }
}

bool CXmlDocument::IsWellFormed() const {
  if (m_nRecordCount == 0) return false;
  const ElementRecord& document = Record(0);
  if (document.flags & kDocumentNotWellFormed) return false;
  if (document.firstChild == 0) return false;
  return Record(document.firstChild).next == 0;
}

std::int32_t CXmlDocument::TakeRecordGrowing() {
  if (m_nRecordCount == kMaxRecords) return 0;
  if (m_nRecordCount == m_elementTable.Capacity()) {
    const std::int64_t wanted = static_cast<std::int64_t>(m_nRecordCount) + m_nRecordCount / 2;
    m_elementTable.Grow(static_cast<std::int32_t>(std::min<std::int64_t>(wanted, kMaxRecords)));
  }
  return m_nRecordCount++;
}

ElementRecord CXmlDocument::GetRecord(std::int32_t position) const {
  if (position < 0 || position >= m_nRecordCount) return ElementRecord{};
  return Record(position);
}
