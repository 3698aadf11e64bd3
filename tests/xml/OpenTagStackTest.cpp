#include "xml/OpenTagStack.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "xml/XmlTokenizer.h"

namespace {

// What an end tag ends, found the plain way: the innermost entry whose name it matches.
std::size_t WalkForEnded(const COpenTagStack& stack, std::u16string_view name, bool ignoreCase) {
  for (std::size_t m = stack.Size(); m > 0; --m) {
    if (MatchesName(name, stack[m - 1].Name(), ignoreCase)) return m;
  }
  return 0;
}

// An end tag that ends entry m closes every entry above it and then m itself.
void CloseThrough(COpenTagStack& stack, std::size_t m) {
  stack.Truncate(m);
  stack.Pop();
}

// Names that meet the case rule (letters, non-ASCII units before and after letters) and the
// delimiters an end tag's name may stop before.
const std::vector<std::u16string>& Names() {
  static const std::vector<std::u16string> names = {
      u"a",    u"A",       u"b",      u"ab",      u"a=b",     u"A=B", u"a=",  u"a[x]",  u"a[x",
      u"a b",  u"a/",      u"\u00e9", u"\u00c9",  u"x\u00e9a", u"X\u00e9a", u"x\u00e9A", u"",
  };
  return names;
}

TEST(OpenTagStackTest, FindsWhatTheWalkFinds) {
  for (const bool ignoreCase : {false, true}) {
    SCOPED_TRACE(ignoreCase ? "case ignored" : "case kept");
    const std::vector<std::u16string>& names = Names();
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> pick(0, names.size() - 1);
    COpenTagStack stack(ignoreCase);
    for (int step = 0; step < 20000; ++step) {
      const std::u16string& name = names[pick(random)];
      if (random() % 3 != 0) {
        stack.Push(name, step);
        continue;
      }
      const std::size_t expected = WalkForEnded(stack, name, ignoreCase);
      ASSERT_EQ(stack.FindEnded(name), expected) << "step " << step;
      if (expected != 0) CloseThrough(stack, expected);
    }
  }
}

// Each look-up compares the top entry and, when it is not the one, walks only over entries it
// then closes; stray end tags that match nothing cost no walk at all.
TEST(OpenTagStackTest, LookUpsCostLinearTime) {
  struct Case {
    const char* name;
    bool ignoreCase;
    std::u16string_view open, end;
  };
  const Case cases[] = {
      {"stray end tags under many open tags", false, u"a", u"b"},
      {"stray end tags differing in case", false, u"a", u"A"},
      {"stray end tags, case ignored", true, u"a", u"b"},
      {"stray end tags naming a longer name", false, u"a", u"a=b"},
  };
  constexpr std::size_t kTags = 4000;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    COpenTagStack stack(test.ignoreCase);
    for (std::size_t k = 0; k < kTags; ++k) stack.Push(test.open, static_cast<std::int32_t>(k));
    for (std::size_t k = 0; k < kTags; ++k) EXPECT_EQ(stack.FindEnded(test.end), 0u);
    EXPECT_EQ(stack.Size(), kTags);
    EXPECT_LE(stack.NamesCompared(), 2 * kTags);
  }
}

TEST(OpenTagStackTest, MatchesFoundDeepCloseWhatTheyWalkOver) {
  // <a> and many <b>, then </a> (closing every <b> as unended) and more stray </b>.
  constexpr std::size_t kTags = 4000;
  COpenTagStack stack(false);
  stack.Push(u"a", 0);
  for (std::size_t k = 1; k <= kTags; ++k) stack.Push(u"b", static_cast<std::int32_t>(k));
  ASSERT_EQ(stack.FindEnded(u"a"), 1u);
  CloseThrough(stack, 1);
  for (std::size_t k = 0; k < kTags; ++k) {
    stack.Push(u"c", static_cast<std::int32_t>(k));
    EXPECT_EQ(stack.FindEnded(u"b"), 0u);
  }
  EXPECT_LE(stack.NamesCompared(), 2 * (kTags + 1) + (kTags + 1) + kTags);
}

}  // namespace
