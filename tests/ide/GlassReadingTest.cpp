// Reading the display's watch-folder lines: what a well-formed line yields, the JSON forms a
// display may write, and lines that must not read (the file is another process's output).

#include <gtest/gtest.h>

#include "ide/GlassExpectation.h"
#include "ide/GlassReading.h"

namespace {

TEST(GlassReadingTest, ALineYieldsEveryMemberInOrder) {
  const auto reading = ParseGlassReading(
      R"({"tick":12,"ms":12004,"changed":true,"glass":"Auto -12.34 kg","png":"tick-000012.png",)"
      R"("pictures":{"Auto":"1","Negative":"1","Number1":"0110000","OZ":"x"}})"
      "\n");
  ASSERT_TRUE(reading);
  EXPECT_EQ(12u, reading->nTick);
  EXPECT_EQ(12004u, reading->nMs);
  EXPECT_TRUE(reading->bChanged);
  EXPECT_EQ("Auto -12.34 kg", reading->strGlass);
  EXPECT_EQ("tick-000012.png", reading->strPng);
  const std::vector<std::pair<std::string, std::string>> pictures = {
      {"Auto", "1"}, {"Negative", "1"}, {"Number1", "0110000"}, {"OZ", "x"}};
  EXPECT_EQ(pictures, reading->pictures);
  EXPECT_EQ("0110000", reading->FindPicture("Number1").value_or("none"));
  EXPECT_FALSE(reading->FindPicture("Number7"));
}

struct LineCase {
  const char* szName;
  std::string line;
  const char* szGlass;  // null: the line must not read
};

TEST(GlassReadingTest, JsonFormsAndMalformedLines) {
  const LineCase cases[] = {
      {"blanks between tokens", " { \"tick\" : 1 , \"glass\" : \"8\" } ", "8"},
      {"escapes", R"({"tick":1,"glass":"a\"b\\c\/\u0041\u00e9\ud83d\ude00"})", "a\"b\\c/A\xC3\xA9\xF0\x9F\x98\x80"},
      {"unknown members skipped", R"({"tick":1,"extra":[1,-2.5e3,{"x":null},true],"glass":""})", ""},
      {"members in any order", R"({"glass":"Sec","tick":3})", "Sec"},
      {"empty", "", nullptr},
      {"not an object", "[1]", nullptr},
      {"no tick", R"({"glass":"8"})", nullptr},
      {"no glass", R"({"tick":1})", nullptr},
      {"negative tick", R"({"tick":-1,"glass":""})", nullptr},
      {"cut short", R"({"tick":1,"glass":"8)", nullptr},
      {"trailing text", R"({"tick":1,"glass":"8"}x)", nullptr},
      {"control character in a string", "{\"tick\":1,\"glass\":\"a\nb\"}", nullptr},
      {"lone low surrogate", R"({"tick":1,"glass":"\udc00"})", nullptr},
      {"high surrogate without its pair", R"({"tick":1,"glass":"\ud83dx"})", nullptr},
      {"bad escape", R"({"tick":1,"glass":"\q"})", nullptr},
      {"picture state not a string", R"({"tick":1,"glass":"","pictures":{"Auto":1}})", nullptr},
      {"nesting beyond any display's", (std::string(R"({"tick":1,"glass":"","x":)") + std::string(40, '[') +
                                        std::string(40, ']') + "}"), nullptr},
  };
  for (const LineCase& test : cases) {
    SCOPED_TRACE(test.szName);
    const auto reading = ParseGlassReading(test.line);
    ASSERT_EQ(test.szGlass != nullptr, reading.has_value());
    if (test.szGlass) {
      EXPECT_EQ(test.szGlass, reading->strGlass);
    }
  }
}

TEST(GlassReadingTest, AMissShowsBothTextsAndMarksTheFirstDifference) {
  GlassReading last;
  last.nTick = 7;
  last.strGlass = "Auto 12.5 kg";
  EXPECT_EQ(
      "expect: the glass did not read \"Auto 12.3 kg\" within 500 ms; it read \"Auto 12.5 kg\" (tick 7)\n"
      "  expected: \"Auto 12.3 kg\"\n"
      "  read:     \"Auto 12.5 kg\"\n"
      "                     ^ first difference at character 9",
      CGlassExpectation::DescribeMiss("Auto 12.3 kg", last, 500));
  last.strGlass = "";
  EXPECT_NE(std::string::npos, CGlassExpectation::DescribeMiss("8", last, 0).find("^ first difference at character 1"));
}

}  // namespace
