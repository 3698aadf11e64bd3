// The memory values of one report: ordered by address, the first entry of an address kept.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/RamValueMap.h"

namespace {

std::string Describe(const RamValueMap& values) {
  std::string text;
  for (const auto& [wAddress, nValue] : values) text += std::to_string(wAddress) + "=" + std::to_string(nValue) + " ";
  return text;
}

TEST(RamValueMapTest, EntriesAreOrderedByAddressAndTheFirstOfAnAddressStays) {
  const struct {
    const char* szName;
    std::vector<RamValueMap::value_type> entries;
    const char* szExpected;
  } cases[] = {
      {"empty", {}, ""},
      {"ascending", {{1, 10}, {2, 20}, {0xFFFF, 30}}, "1=10 2=20 65535=30 "},
      {"descending", {{9, 1}, {5, 2}, {0, 3}}, "0=3 5=2 9=1 "},
      {"repeated at once", {{7, 1}, {7, 2}}, "7=1 "},
      {"repeated later, out of order", {{4, 1}, {2, 2}, {9, 3}, {2, 4}, {4, 5}, {3, 6}}, "2=2 3=6 4=1 9=3 "},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.szName);
    RamValueMap values;
    for (const auto& [wAddress, nValue] : test.entries) values.try_emplace(wAddress, nValue);
    EXPECT_EQ(test.szExpected, Describe(values));
  }
  EXPECT_EQ((RamValueMap{{2, 2}, {4, 1}}), (RamValueMap{{4, 1}, {2, 2}, {4, 9}}));
}

TEST(RamValueMapTest, FindGivesTheEntryOfAnAddressOrTheEnd) {
  const RamValueMap values{{0x20, 7}, {0x10, 5}, {0x30, 9}, {0x10, 6}};
  ASSERT_EQ(3u, values.size());
  for (const auto& [wAddress, nValue] : {std::pair<std::uint16_t, int>{0x10, 5}, {0x20, 7}, {0x30, 9}}) {
    const auto found = values.find(wAddress);
    ASSERT_NE(values.end(), found) << wAddress;
    EXPECT_EQ(nValue, found->second);
  }
  for (const std::uint16_t wAbsent : {0x00, 0x11, 0x2F, 0x31, 0xFFFF}) EXPECT_EQ(values.end(), values.find(wAbsent));
  EXPECT_EQ(RamValueMap().end(), RamValueMap().find(0));
}

}  // namespace
