// The refresh period a value of VITREL_REFRESH_MS asks for, and what the environment gives.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "link/RefreshPeriod.h"

namespace {

TEST(RefreshPeriodTest, OnlyWholeMillisecondsInRangeAreTaken) {
  const struct {
    const char* szText;
    std::optional<int> expected;
  } cases[] = {
      {"10", 10},        {"20", 20},          {"1000", 1000},     {"0010", 10},        {"9", std::nullopt},
      {"1001", std::nullopt}, {"0", std::nullopt}, {"-20", std::nullopt}, {"+20", std::nullopt},
      {"20ms", std::nullopt}, {" 20", std::nullopt}, {"20 ", std::nullopt}, {"2.5", std::nullopt},
      {"", std::nullopt},  {"99999999999999999999", std::nullopt}, {"abc", std::nullopt},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.szText);
    EXPECT_EQ(test.expected, CRefreshPeriod::Parse(test.szText));
  }
}

TEST(RefreshPeriodTest, TheEnvironmentGivesThePeriodOrTheDefaultWithOneWarning) {
  const struct {
    const char* szValue;   // nullptr: unset
    int nExpected;
    const char* szWarning;
  } cases[] = {
      {nullptr, 1000, ""},
      {"", 1000, ""},
      {"25", 25, ""},
      {"5", 1000, "VITREL_REFRESH_MS=\"5\" is not a number of milliseconds from 10 to 1000; the panel refreshes "
                  "every 1000 ms"},
      {"fast", 1000, "VITREL_REFRESH_MS=\"fast\" is not a number of milliseconds from 10 to 1000; the panel "
                     "refreshes every 1000 ms"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.szValue ? test.szValue : "(unset)");
    if (test.szValue)
      setenv(CRefreshPeriod::kVariable, test.szValue, 1);
    else
      unsetenv(CRefreshPeriod::kVariable);
    std::string warning;
    EXPECT_EQ(test.nExpected, CRefreshPeriod::FromEnvironment(warning));
    EXPECT_EQ(test.szWarning, warning);
  }
  unsetenv(CRefreshPeriod::kVariable);
}

}  // namespace
