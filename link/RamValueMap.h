#pragma once
// RamValueMap: the memory values of one report, data-memory address to the byte found there.
//
// Ordered by address with unique keys; of two entries for one address the first one stays
// (try_emplace never overwrites), so the command that builds it keeps the first entry of an
// address named twice. Kept as one sorted array rather than a tree: a report holds at most 255
// entries and is built once per packet, so one allocation and a binary search beat 255 nodes.
// Entries usually arrive in ascending order, which appends at the end.
//
// Threads: a value type; built by one thread, then read only. Header only: the panel objects
// read it without the link library.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

class RamValueMap {
 public:
  using value_type = std::pair<std::uint16_t, std::uint8_t>;
  using const_iterator = std::vector<value_type>::const_iterator;

  RamValueMap() = default;
  // The entries in order; the first entry of an address wins.
  RamValueMap(std::initializer_list<value_type> entries) {
    m_entries.reserve(entries.size());
    for (const auto& [wAddress, nValue] : entries) try_emplace(wAddress, nValue);
  }

  void reserve(std::size_t nEntries) { m_entries.reserve(nEntries); }
  // Adds the entry unless the address has one; true when it was added.
  bool try_emplace(std::uint16_t wAddress, std::uint8_t nValue) {
    // Ascending input, the usual case, appends without a search.
    if (m_entries.empty() || m_entries.back().first < wAddress) {
      m_entries.emplace_back(wAddress, nValue);
      return true;
    }
    const auto place = LowerBound(wAddress);
    if (place != m_entries.end() && place->first == wAddress) return false;
    m_entries.emplace(place, wAddress, nValue);
    return true;
  }

  const_iterator find(std::uint16_t wAddress) const {
    const auto place = LowerBound(wAddress);
    return place != m_entries.end() && place->first == wAddress ? place : m_entries.end();
  }
  const_iterator begin() const { return m_entries.begin(); }
  const_iterator end() const { return m_entries.end(); }
  std::size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }

  friend bool operator==(const RamValueMap&, const RamValueMap&) = default;

 private:
  const_iterator LowerBound(std::uint16_t wAddress) const {
    return std::lower_bound(m_entries.begin(), m_entries.end(), wAddress,
                            [](const value_type& entry, std::uint16_t wKey) { return entry.first < wKey; });
  }

  std::vector<value_type> m_entries;  // ascending by address
};
