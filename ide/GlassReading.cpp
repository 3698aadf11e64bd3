#include "ide/GlassReading.h"

#include <charconv>

namespace {

// Nesting deeper than this is not something a display writes; refusing it bounds the recursion.
constexpr int kMaxDepth = 16;

// A recursive-descent reader over the JSON text. Every Read* returns false at the first
// character that does not fit, and the caller gives up.
class CJsonCursor {
 public:
  explicit CJsonCursor(std::string_view text) : m_text(text) {}

  void SkipBlanks() {
    while (m_nPos < m_text.size() && (m_text[m_nPos] == ' ' || m_text[m_nPos] == '\t' || m_text[m_nPos] == '\n' ||
                                      m_text[m_nPos] == '\r'))
      ++m_nPos;
  }
  bool Take(char expected) {
    SkipBlanks();
    if (m_nPos >= m_text.size() || m_text[m_nPos] != expected) return false;
    ++m_nPos;
    return true;
  }
  bool Peek(char expected) {
    SkipBlanks();
    return m_nPos < m_text.size() && m_text[m_nPos] == expected;
  }
  bool AtEnd() {
    SkipBlanks();
    return m_nPos == m_text.size();
  }

  bool ReadString(std::string& out);
  bool ReadUnsigned(std::uint64_t& out);
  bool ReadBool(bool& out);
  bool SkipValue(int depth);
  // Walks the members of an object: member(name) reads each value, returning false to stop.
  template <typename Member>
  bool ReadObject(Member&& member) {
    if (!Take('{')) return false;
    if (Take('}')) return true;
    do {
      std::string name;
      if (!ReadString(name) || !Take(':') || !member(name)) return false;
    } while (Take(','));
    return Take('}');
  }

 private:
  bool ReadHex4(std::uint32_t& unit);
  bool ReadEscape(std::string& out);

  std::string_view m_text;
  std::size_t m_nPos = 0;
};

void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool CJsonCursor::ReadHex4(std::uint32_t& unit) {
  if (m_text.size() - m_nPos < 4) return false;
  const char* first = m_text.data() + m_nPos;
  const auto [end, status] = std::from_chars(first, first + 4, unit, 16);
  if (status != std::errc{} || end != first + 4) return false;
  m_nPos += 4;
  return true;
}

bool CJsonCursor::ReadEscape(std::string& out) {
  if (m_nPos >= m_text.size()) return false;
  const char escaped = m_text[m_nPos++];
  switch (escaped) {
    case '"': case '\\': case '/': out += escaped; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return false;
  }
  std::uint32_t unit = 0;
  if (!ReadHex4(unit)) return false;
  if (unit >= 0xDC00 && unit <= 0xDFFF) return false;  // a low surrogate without its high one
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    std::uint32_t low = 0;
    if (m_text.substr(m_nPos, 2) != "\\u") return false;
    m_nPos += 2;
    if (!ReadHex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  AppendUtf8(out, unit);
  return true;
}

bool CJsonCursor::ReadString(std::string& out) {
  if (!Take('"')) return false;
  out.clear();
  while (m_nPos < m_text.size()) {
    const char c = m_text[m_nPos++];
    if (c == '"') return true;
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (c != '\\') {
      out += c;
    } else if (!ReadEscape(out)) {
      return false;
    }
  }
  return false;
}

bool CJsonCursor::ReadUnsigned(std::uint64_t& out) {
  SkipBlanks();
  const char* first = m_text.data() + m_nPos;
  const auto [end, status] = std::from_chars(first, m_text.data() + m_text.size(), out);
  if (status != std::errc{}) return false;
  m_nPos += static_cast<std::size_t>(end - first);
  return true;
}

bool CJsonCursor::ReadBool(bool& out) {
  SkipBlanks();
  for (const bool value : {true, false}) {
    const std::string_view word = value ? "true" : "false";
    if (m_text.substr(m_nPos, word.size()) == word) {
      m_nPos += word.size();
      out = value;
      return true;
    }
  }
  return false;
}

bool CJsonCursor::SkipValue(int depth) {
  if (depth > kMaxDepth) return false;
  SkipBlanks();
  if (Peek('"')) {
    std::string ignored;
    return ReadString(ignored);
  }
  if (Peek('{')) return ReadObject([&](const std::string&) { return SkipValue(depth + 1); });
  if (Take('[')) {
    if (Take(']')) return true;
    do {
      if (!SkipValue(depth + 1)) return false;
    } while (Take(','));
    return Take(']');
  }
  if (m_text.substr(m_nPos, 4) == "null") return m_nPos += 4, true;
  bool flag = false;
  if (ReadBool(flag)) return true;
  // Numbers of any form: sign, digits, fraction, exponent.
  const std::size_t start = m_nPos;
  while (m_nPos < m_text.size() && std::string_view("+-0123456789.eE").find(m_text[m_nPos]) != std::string_view::npos)
    ++m_nPos;
  return m_nPos > start;
}

}  // namespace

std::optional<std::string_view> GlassReading::FindPicture(std::string_view name) const {
  for (const auto& [pictureName, state] : pictures)
    if (pictureName == name) return state;
  return std::nullopt;
}

std::optional<GlassReading> ParseGlassReading(std::string_view json) {
  CJsonCursor cursor(json);
  GlassReading reading;
  bool bHasTick = false, bHasGlass = false;
  const bool bRead = cursor.ReadObject([&](const std::string& name) {
    if (name == "tick") return bHasTick = true, cursor.ReadUnsigned(reading.nTick);
    if (name == "ms") return cursor.ReadUnsigned(reading.nMs);
    if (name == "changed") return cursor.ReadBool(reading.bChanged);
    if (name == "glass") return bHasGlass = true, cursor.ReadString(reading.strGlass);
    if (name == "png") return cursor.ReadString(reading.strPng);
    if (name == "pictures") {
      reading.pictures.clear();
      return cursor.ReadObject([&](const std::string& picture) {
        std::string state;
        if (!cursor.ReadString(state)) return false;
        reading.pictures.emplace_back(picture, std::move(state));
        return true;
      });
    }
    return cursor.SkipValue(1);
  });
  if (!bRead || !cursor.AtEnd() || !bHasTick || !bHasGlass) return std::nullopt;
  return reading;
}
