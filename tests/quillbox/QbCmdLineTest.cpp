/*
 * Tests CQbCmdLine. Parse splits a text into arguments, GetArgCount and GetArg (or operator[])
 * read them back, and copies must each own their storage. Args gathers every argument through
 * GetArg, so whole results compare as one vector.
 */
#include "Quillbox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Args(const CQbCmdLine& line) {
  std::vector<std::string> args;
  for (int i = 0; i < line.GetArgCount(); ++i) args.emplace_back(line.GetArg(i));
  return args;
}

}  // namespace

TEST(QbCmdLineParse, SplitsAtSpacesAndTabsAndGroupsByQuotes) {
  struct Case {
    const char* label;
    const char* text;
    bool result;
    std::vector<std::string> args;
  };
  // Spaces and tabs separate words. A quote switches grouping on or off and also ends or starts a
  // word. Backslash has no special meaning, and empty quotes add no argument. Empty text succeeds
  // with no arguments, but text holding only separators and quotes fails.
  const Case cases[] = {
      {"quotes end and start words", "a\"b c\"d", true, {"a", "b c", "d"}},
      {"quoted file name", "prog \"my file.jpg\" -x", true, {"prog", "my file.jpg", "-x"}},
      {"tabs separate", "one\ttwo\t\tthree", true, {"one", "two", "three"}},
      {"tabs and spaces kept inside quotes", "\"a\tb c\" d", true, {"a\tb c", "d"}},
      {"runs of separators", "  lead   trail  ", true, {"lead", "trail"}},
      {"unclosed quote groups to the end", "x \"y z\t w", true, {"x", "y z\t w"}},
      {"no escape character", "a\\\"b c\"", true, {"a\\", "b c"}},
      {"empty quotes", "\"\" a \"\"", true, {"a"}},
      {"empty text", "", true, {}},
      {"only spaces", "   ", false, {}},
      {"only separators and quotes", " \t\"\" \"", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CQbCmdLine line;
    EXPECT_EQ(line.Parse(c.text), c.result);
    EXPECT_EQ(line.GetArgCount(), static_cast<int>(c.args.size()));
    EXPECT_EQ(Args(line), c.args);
  }
}

TEST(QbCmdLineParse, NullTextFailsAndDiscardsThePreviousResult) {
  CQbCmdLine line;
  ASSERT_TRUE(line.Parse("a b"));
  // A failed parse also clears the earlier arguments.
  EXPECT_FALSE(line.Parse(nullptr));
  EXPECT_EQ(line.GetArgCount(), 0);
  EXPECT_STREQ(line.GetArg(0), "");

  ASSERT_TRUE(line.Parse("a b"));
  EXPECT_FALSE(line.Parse("  "));
  EXPECT_EQ(line.GetArgCount(), 0);
  ASSERT_TRUE(line.Parse("c"));
  EXPECT_EQ(Args(line), std::vector<std::string>{"c"});
}

TEST(QbCmdLineGetArg, OutsideTheRangeGivesTheEmptyText) {
  CQbCmdLine line;
  // Even with no arguments, every index yields a non-null empty string.
  for (int index : {-1, 0, 1}) {
    SCOPED_TRACE(index);
    ASSERT_NE(line.GetArg(index), nullptr);
    EXPECT_STREQ(line.GetArg(index), "");
  }
  ASSERT_TRUE(line.Parse("a b"));
  for (int index : {-1, 2, 1000}) {
    SCOPED_TRACE(index);
    ASSERT_NE(line.GetArg(index), nullptr);
    EXPECT_STREQ(line.GetArg(index), "");
    EXPECT_STREQ(line[index], "");
  }
  EXPECT_STREQ(line[1], "b");
  // operator[] returns the same pointer as GetArg.
  EXPECT_EQ(line[0], line.GetArg(0));
}

TEST(QbCmdLineCopy, CopiesOwnTheirArguments) {
  CQbCmdLine* original = new CQbCmdLine;
  ASSERT_TRUE(original->Parse("prog \"a b\""));
  CQbCmdLine copy(*original);
  CQbCmdLine assigned;
  assigned.Parse("old");
  assigned = *original;
  // The original is parsed again before deletion; the copies must still hold the old arguments.
  ASSERT_TRUE(original->Parse("other"));
  delete original;  // the copies must not share its buffer

  EXPECT_EQ(Args(copy), (std::vector<std::string>{"prog", "a b"}));
  EXPECT_EQ(Args(assigned), (std::vector<std::string>{"prog", "a b"}));

  // Self-assignment keeps the arguments.
  assigned = assigned;
  EXPECT_EQ(Args(assigned), (std::vector<std::string>{"prog", "a b"}));
  CQbCmdLine empty;
  // Assigning an empty object leaves no arguments.
  assigned = empty;
  EXPECT_EQ(assigned.GetArgCount(), 0);
}
