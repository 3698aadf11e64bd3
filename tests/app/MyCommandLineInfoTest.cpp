#include "app/MyCommandLineInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

int OwnerKindOf(const std::vector<std::u16string>& arguments) {
  CMyCommandLineInfo info;
  info.ParseCommandLine(arguments);
  int nOwnerKind = CMyCommandLineInfo::kOwnerNone;
  if (info.GetParamCount() > 0) info.ReadOwner(nOwnerKind);
  return nOwnerKind;
}

struct OwnerCase {
  const char* szName;
  std::vector<std::u16string> arguments;
  int nOwnerKind;
};

TEST(MyCommandLineInfoTest, OwnerKindFromTheArguments) {
  const OwnerCase cases[] = {
      {"no arguments", {}, 0},
      {"VEVO", {u"Owner", u"VEVO"}, 1},
      {"RUVORO", {u"Owner", u"RUVORO"}, 2},
      {"keyword behind a slash", {u"/Owner", u"VEVO"}, 1},
      {"keyword behind a dash", {u"-Owner", u"RUVORO"}, 2},
      {"value behind a dash", {u"Owner", u"-VEVO"}, 1},
      {"only one mark is removed", {u"//Owner", u"VEVO"}, 0},
      {"keyword in lower case", {u"owner", u"VEVO"}, 0},
      {"value in lower case", {u"Owner", u"vevo"}, 0},
      {"another word is taken as the value", {u"Owner", u"Other", u"VEVO"}, 0},
      {"the last known pair decides", {u"Owner", u"VEVO", u"Owner", u"RUVORO"}, 2},
      {"an unknown later pair changes nothing", {u"Owner", u"RUVORO", u"Owner", u"Other"}, 2},
      {"keyword as the last argument", {u"Owner"}, 0},
      {"keyword last after a pair", {u"Owner", u"VEVO", u"Owner"}, 1},
      {"pair after other arguments", {u"x", u"y", u"Owner", u"VEVO"}, 1},
      {"value glued to the keyword", {u"OwnerVEVO"}, 0},
      {"empty arguments", {u"", u"Owner", u"", u"VEVO"}, 0},
      {"pair beyond the tenth argument is dropped",
       {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9", u"Owner", u"VEVO"}, 0},
      {"pair ending at the tenth argument", {u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"Owner", u"VEVO"}, 1},
  };
  for (const OwnerCase& c : cases) {
    SCOPED_TRACE(c.szName);
    EXPECT_EQ(c.nOwnerKind, OwnerKindOf(c.arguments));
  }
}

// The untrusted side: more arguments than slots, and arguments longer than a slot.
TEST(MyCommandLineInfoTest, ArgumentsBeyondTheSlotsAreDroppedOrCut) {
  std::vector<std::u16string> arguments;
  for (int i = 0; i < 25; ++i) arguments.push_back(std::u16string(1, static_cast<char16_t>(u'a' + i)));
  arguments[3] = std::u16string(1000, u'x');
  arguments[4] = u"/" + std::u16string(254, u'y');  // 254 units once the mark is removed
  CMyCommandLineInfo info;
  info.ParseCommandLine(arguments);
  ASSERT_EQ(CMyCommandLineInfo::kMaxParams, info.GetParamCount());
  EXPECT_EQ(u"a", info.GetParam(0));
  EXPECT_EQ(std::u16string(CMyCommandLineInfo::kMaxParamLength, u'x'), info.GetParam(3));
  EXPECT_EQ(std::u16string(254, u'y'), info.GetParam(4));
  EXPECT_EQ(u"j", info.GetParam(9));

  // A kept keyword cut to its slot still compares whole: "Owner" followed by 300 units is not it.
  CMyCommandLineInfo cut;
  cut.ParseCommandLine({u"Owner" + std::u16string(300, u'!'), u"VEVO"});
  int nOwnerKind = 0;
  cut.ReadOwner(nOwnerKind);
  EXPECT_EQ(0, nOwnerKind);
}

}  // namespace
