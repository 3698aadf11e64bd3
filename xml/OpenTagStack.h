#pragma once
// COpenTagStack: the start tags a parse has not yet seen ended, innermost on top, and the
// look-up of the one an end tag ends.
//
// An end tag ends the innermost open tag whose name it matches (MatchesName, under the
// document's case rule). Nearly always that is the top entry. For the rest, a walk down the
// stack costs its whole depth for every end tag that matches nothing: quadratic for a damaged
// text of many open tags followed by many stray end tags. So from the first end tag that is not
// the top's own name on, the stack also counts its entries under every name an end tag could
// match them by; an end tag whose name has no count is lone without a walk, and a walk that
// finds its match passes only over entries that the caller then closes, so each entry is walked
// over once. Well-formed texts never pay for the counts.
//
// The counts are kept per 64-bit hash of the name (folded as the case rule folds), so they
// can only err towards a walk: the walk alone decides which entry matches, and a hash
// collision costs time, never a different result.
//
// Names are views into the parsed text, which must outlive the stack unchanged. Used by one
// parse at a time.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

class COpenTagStack {
public:
  // Kept free of padding: copying a half-written padded struct costs a store-forwarding stall
  // on every start tag.
  struct Entry {
    const char16_t* name;
    std::int32_t nameLength;
    std::int32_t position;  // the element's index position

    std::u16string_view Name() const { return {name, static_cast<std::size_t>(nameLength)}; }
  };

  explicit COpenTagStack(bool ignoreCase) : m_bIgnoreCase(ignoreCase) { m_entries.reserve(7); }

  std::size_t Size() const { return m_entries.size(); }
  const Entry& operator[](std::size_t k) const { return m_entries[k]; }

  void Push(std::u16string_view name, std::int32_t position) {
    m_entries.push_back({name.data(), static_cast<std::int32_t>(name.size()), position});
    if (m_bCounting) {
      CountNames(m_entries.back(), 1);
      m_lastLone.reset();
    }
  }

  // The depth (1 for the bottom entry) of the innermost entry that an end tag named `name`
  // ends, or 0 when it ends none.
  std::size_t FindEnded(std::u16string_view name) {
    const std::size_t top = m_entries.size();
    if (top == 0) return 0;
    ++m_nNamesCompared;
    if (IsSameName(m_entries[top - 1], name)) return top;
    return FindEndedBelowTop(name);
  }

  void Pop() {
    if (m_bCounting) CountNames(m_entries.back(), -1);
    m_entries.pop_back();
  }

  // Removes every entry above depth `keep`.
  void Truncate(std::size_t keep);

  // How many entries' names the look-ups have compared so far: the look-up's cost, which the
  // counts keep to the number of look-ups plus the number of entries pushed.
  std::uint64_t NamesCompared() const { return m_nNamesCompared; }

private:
  // Tag names are short: four units at a time in 64-bit words, the rest one by one, without a
  // call to the library's compare.
  static bool IsSameName(const Entry& entry, std::u16string_view name) {
    if (static_cast<std::size_t>(entry.nameLength) != name.size()) return false;
    std::size_t k = 0;
    for (; name.size() - k >= 4; k += 4) {
      std::uint64_t a;
      std::uint64_t b;
      std::memcpy(&a, entry.name + k, sizeof a);
      std::memcpy(&b, name.data() + k, sizeof b);
      if (a != b) return false;
    }
    for (; k < name.size(); ++k) {
      if (entry.name[k] != name[k]) return false;
    }
    return true;
  }
  std::size_t FindEndedBelowTop(std::u16string_view name);
  void StartCounting();
  // Adds `delta` to the count of every name that ends `entry`: its whole name and each part of
  // it that stops before a name delimiter.
  void CountNames(const Entry& entry, std::int32_t delta);
  std::uint64_t HashName(std::u16string_view name) const;

  std::vector<Entry> m_entries;
  std::unordered_map<std::uint64_t, std::int32_t> m_counts;
  // The name of the last end tag found lone, while no push has come since.
  std::optional<std::u16string_view> m_lastLone;
  std::uint64_t m_nNamesCompared = 0;
  bool m_bIgnoreCase;
  bool m_bCounting = false;
};
