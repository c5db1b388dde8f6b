/*
 * Tests CQbString, a string class that records its length apart from its NUL-terminated buffer.
 * Copies get their own buffers, and a shorter assignment reuses the old buffer. Calls given a
 * pointer into the string's own buffer still produce the expected text. The recorded length can
 * differ from the visible text after a NUL is stored inside it, so several tests check both
 * GetLength and c_str. Passing a CQbString straight to EXPECT_STREQ relies on its conversion to
 * const char*.
 */
#include "Quillbox.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

TEST(QbStringConstruction, EmptyAndNullGiveAnEmptyTextNeverANullPointer) {
  const CQbString defaulted;
  const CQbString fromNull(nullptr);
  for (const CQbString* s : {&defaulted, &fromNull}) {
    EXPECT_EQ(s->GetLength(), 0);
    EXPECT_TRUE(s->IsEmpty());
    ASSERT_NE(s->c_str(), nullptr);
    EXPECT_STREQ(s->c_str(), "");
    // On an empty string, position 0 is out of range, so GetAt gives the NUL that every illegal
    // position gives.
    EXPECT_EQ(s->GetAt(0), '\0');
  }
}

TEST(QbStringConstruction, CopiesAreDeep) {
  CQbString original("abc");
  CQbString copy(original);
  CQbString assigned;
  assigned = original;
  // Distinct pointers show separate buffers. The SetAt calls below then show that a change to one
  // string never shows in another.
  EXPECT_NE(copy.c_str(), original.c_str());
  EXPECT_NE(assigned.c_str(), original.c_str());
  copy.SetAt(0, 'x');
  assigned.SetAt(1, 'y');
  EXPECT_STREQ(original, "abc");
  EXPECT_STREQ(copy, "xbc");
  EXPECT_STREQ(assigned, "ayc");
}

TEST(QbStringAssignment, SelfAndOwnTextAssignmentKeepTheText) {
  CQbString s("abcdef");
  const CQbString& same = s;
  s = same;
  EXPECT_STREQ(s, "abcdef");
  // The source points into the target's own buffer, so the tail must be read before the buffer is
  // overwritten.
  s = s.c_str() + 2;  // a tail of its own buffer
  EXPECT_STREQ(s, "cdef");
  EXPECT_EQ(s.GetLength(), 4);
  s = static_cast<const char*>(nullptr);
  EXPECT_STREQ(s, "");
}

TEST(QbStringAssignment, ReusesALargeEnoughBufferAndGrowsOtherwise) {
  CQbString s("abcdef");
  const char* buffer = s.c_str();
  s = "ab";
  // The same pointer after assigning a shorter text shows the buffer was reused rather than
  // reallocated.
  EXPECT_EQ(s.c_str(), buffer);
  s = 'z';
  EXPECT_EQ(s.c_str(), buffer);
  s = "a text longer than the buffer";
  EXPECT_STREQ(s, "a text longer than the buffer");
  // The 29 characters exceed the old buffer, so it had to grow.
  EXPECT_EQ(s.GetLength(), 29);
}

TEST(QbStringAssignment, NulCharacterGivesLengthOneOverAnEmptyText) {
  CQbString s("abc");
  s = '\0';
  // Assigning a NUL character records length 1 while the visible text is empty. IsEmpty follows
  // the recorded length, not the first character.
  EXPECT_EQ(s.GetLength(), 1);
  EXPECT_FALSE(s.IsEmpty());
  EXPECT_STREQ(s.c_str(), "");
  EXPECT_EQ(s.GetAt(0), '\0');
  s = 'q';
  EXPECT_STREQ(s, "q");
  EXPECT_EQ(s.GetLength(), 1);
}

TEST(QbStringAssignment, IntegerGivesItsDecimalText) {
  const struct {
    int value;
    const char* text;
  } cases[] = {{-42, "-42"}, {0, "0"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CQbString s("old text");
    s = c.value;
    EXPECT_STREQ(s, c.text);
    EXPECT_EQ(s.GetLength(), static_cast<int>(std::string(c.text).size()));
  }
}

TEST(QbStringFormat, GivesTheWholeOutputAtEverySize) {
  // 255 and 256 sit on both sides of the first scratch size, 1023/1024 on a later one.
  for (const int size : {0, 1, 255, 256, 300, 1023, 1024, 70000}) {
    SCOPED_TRACE(size);
    const std::string expected(static_cast<size_t>(size), 'x');
    CQbString s("previous");
    // Format returns the output length. Size 0 must also replace the old text "previous" with an
    // empty one.
    EXPECT_EQ(s.Format("%s", expected.c_str()), size);
    EXPECT_EQ(s.GetLength(), size);
    EXPECT_EQ(std::string(s.c_str()), expected);
  }
}

TEST(QbStringFormat, FormatsDirectivesAndMayUseItsOwnText) {
  CQbString s("own");
  // The target's own text is passed as an argument. The result "own-7-1.50-z" is 3 + 1 + 1 + 1 + 4
  // + 1 + 1 = 12 characters.
  EXPECT_EQ(s.Format("%s-%d-%.2f-%c", s.c_str(), 7, 1.5, 'z'), 12);
  EXPECT_STREQ(s, "own-7-1.50-z");
}

TEST(QbStringAccess, IllegalPositionsGiveNulAndChangeNothing) {
  CQbString s("abc");
  // Operator[] behaves like GetAt, and Mid, SetAt and SetLength report an illegal position by
  // returning false.
  for (const int pos : {-1, 3, 100, INT_MIN}) {
    SCOPED_TRACE(pos);
    EXPECT_EQ(s.GetAt(pos), '\0');
    EXPECT_EQ(s[pos], '\0');
    EXPECT_FALSE(s.SetAt(pos, 'x'));
    EXPECT_FALSE(s.Mid(pos));
    EXPECT_FALSE(s.SetLength(pos));
  }
  EXPECT_STREQ(s, "abc");
  EXPECT_EQ(s[2], 'c');
  CQbString empty;
  // On an empty string even position 0 is illegal for every changing call.
  EXPECT_FALSE(empty.SetAt(0, 'x'));
  EXPECT_FALSE(empty.Mid(0));
  EXPECT_FALSE(empty.SetLength(0));
}

TEST(QbStringAccess, SetAtOfNulKeepsTheRecordedLength) {
  CQbString s("abc");
  EXPECT_TRUE(s.SetAt(1, '\0'));
  EXPECT_STREQ(s.c_str(), "a");
  // Storing a NUL keeps the recorded length at 3, and GetAt and Find still see the 'c' after it.
  EXPECT_EQ(s.GetLength(), 3);
  EXPECT_EQ(s.GetAt(2), 'c');
  EXPECT_EQ(s.Find('c'), 2);

  // A copy holds the text up to the NUL but the recorded length; positions stay readable.
  const CQbString copy(s);
  EXPECT_EQ(copy.GetLength(), 3);
  EXPECT_STREQ(copy.c_str(), "a");
  // The copy took only the text before the NUL, so its position 2 reads as NUL although its length
  // is 3.
  EXPECT_EQ(copy.GetAt(2), '\0');

  // SetLength measures again, finding the earlier NUL.
  EXPECT_TRUE(s.SetLength(2));
  EXPECT_EQ(s.GetLength(), 1);
  EXPECT_STREQ(s, "a");
}

TEST(QbStringAccess, MidAndSetLengthOnlyShorten) {
  const struct {
    const char* name;
    bool (CQbString::*op)(int);
    int argument;
    bool result;
    const char* text;
  } cases[] = {
      {"Mid(0)", &CQbString::Mid, 0, true, "abc"},
      {"Mid(1)", &CQbString::Mid, 1, true, "bc"},
      {"Mid(2)", &CQbString::Mid, 2, true, "c"},
      {"Mid(3)", &CQbString::Mid, 3, false, "abc"},
      {"SetLength(0)", &CQbString::SetLength, 0, true, ""},
      {"SetLength(1)", &CQbString::SetLength, 1, true, "a"},
      {"SetLength(3)", &CQbString::SetLength, 3, false, "abc"},
      {"SetLength(4)", &CQbString::SetLength, 4, false, "abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CQbString s("abc");
    EXPECT_EQ((s.*c.op)(c.argument), c.result);
    EXPECT_STREQ(s, c.text);
    EXPECT_EQ(s.GetLength(), static_cast<int>(std::string(c.text).size()));
  }
}

TEST(QbStringFind, FindsFirstPositionOfPatternOrCharacter) {
  const struct {
    const char* text;
    const char* pattern;
    int position;
  } cases[] = {
      {"", "", 0},         {"abc", "", 0},       {"ab", "abc", -1}, {"abcabc", "ca", 2},
      {"aab", "ab", 1},    {"abc", "abc", 0},    {"abc", "x", -1},  {"", "a", -1},
      {"abcabc", "bc", 1}, {"abcab", "abx", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    const CQbString s(c.text);
    EXPECT_EQ(s.Find(c.pattern), c.position);
    EXPECT_EQ(s.Find(CQbString(c.pattern)), c.position);
  }
  EXPECT_EQ(CQbString("").Find('a'), -1);
  EXPECT_EQ(CQbString("abcb").Find('b'), 1);
  EXPECT_EQ(CQbString("abc").Find('x'), -1);
}

TEST(QbStringReplace, DoesNotRescanInsertedText) {
  const struct {
    const char* text;
    const char* from;
    const char* to;
    const char* result;
    int count;
  } cases[] = {
      {"aabb", "ab", "b", "abb", 1},
      {"aaa", "a", "aa", "aaaaaa", 3},
      {"abcabc", "bc", "", "aa", 2},
      {"xyz", "q", "r", "xyz", 0},
      {"abc", "", "x", "abc", 0},
      {"", "a", "b", "", 0},
      {"aaaa", "aa", "b", "bb", 2},
      {"one two", " ", "--", "one--two", 1},
      {"abab", "ab", "abab", "abababab", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + ": " + c.from + " -> " + c.to);
    CQbString s(c.text);
    EXPECT_EQ(s.Replace(c.from, c.to), c.count);
    EXPECT_STREQ(s, c.result);
    EXPECT_EQ(s.GetLength(), static_cast<int>(std::string(c.result).size()));
  }
}

TEST(QbStringReplace, NullArgumentsAndOwnTextAreHandled) {
  CQbString s("abab");
  EXPECT_EQ(s.Replace(nullptr, "x"), 0);
  EXPECT_EQ(s.Replace("a", nullptr), 0);
  EXPECT_STREQ(s, "abab");
  // The pattern is the whole own text, so it matches once and the result is "x".
  EXPECT_EQ(s.Replace(s.c_str(), "x"), 1);
  EXPECT_STREQ(s, "x");
  CQbString t("ab");
  // The replacement is the own text "ab", read as it was before the change, so "ab" becomes "a" +
  // "ab".
  EXPECT_EQ(t.Replace("b", t.c_str()), 1);
  EXPECT_STREQ(t, "aab");
}

TEST(QbStringReplace, CharacterFormCountsPositionsChanged) {
  CQbString s("banana");
  EXPECT_EQ(s.Replace('a', 'o'), 3);
  EXPECT_STREQ(s, "bonono");
  EXPECT_EQ(s.Replace('x', 'y'), 0);
  EXPECT_STREQ(s, "bonono");
}

TEST(QbStringRemove, RemovesEveryOccurrence) {
  const struct {
    const char* name;
    const char* text;
    bool space;  // RemoveSpace instead of Remove(c)
    char c;
    bool result;
    // Remove reports false when the character was absent. RemoveSpace drops blanks and tabs and
    // reports true for any non-empty text, even when nothing was removed, and false only for the
    // empty text.
    const char* after;
  } cases[] = {
      {"abc without x", "abc", false, 'x', false, "abc"},
      {"abba without b", "abba", false, 'b', true, "aa"},
      {"only the removed character", "bbb", false, 'b', true, ""},
      {"empty", "", false, 'a', false, ""},
      {"blanks and tabs everywhere", " a\tb c ", true, 0, true, "abc"},
      {"nothing to remove", "abc", true, 0, true, "abc"},
      {"empty string", "", true, 0, false, ""},
      {"only spaces", " \t ", true, 0, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CQbString s(c.text);
    EXPECT_EQ(c.space ? s.RemoveSpace() : s.Remove(c.c), c.result);
    EXPECT_STREQ(s, c.after);
    EXPECT_EQ(s.GetLength(), static_cast<int>(std::string(c.after).size()));
  }
}

TEST(QbStringAppend, AppendingOwnTextDoublesIt) {
  CQbString s("ab");
  s += s.c_str();
  EXPECT_STREQ(s, "abab");
  EXPECT_EQ(s.GetLength(), 4);
  s += s;
  EXPECT_STREQ(s, "abababab");
  // Strcat sets the string to the joining of its two arguments. Here the first one is its own
  // buffer.
  s.Strcat(s.c_str(), "!");
  EXPECT_STREQ(s, "abababab!");
}

TEST(QbStringAppend, AppendsTextsAndCharacters) {
  CQbString s;
  s += "a";
  s += CQbString("bc");
  s += 'd';
  // Appending a NUL character adds nothing and the length stays 4, unlike assigning one, which
  // gave length 1.
  s += '\0';
  s += static_cast<const char*>(nullptr);
  EXPECT_STREQ(s, "abcd");
  EXPECT_EQ(s.GetLength(), 4);

  // A null argument to Strcat leaves the string unchanged. Two empty arguments then empty it.
  s.Strcat("x", nullptr);
  s.Strcat(nullptr, "y");
  EXPECT_STREQ(s, "abcd");
  s.Strcat("", "");
  EXPECT_STREQ(s, "");
  EXPECT_TRUE(s.IsEmpty());
}

TEST(QbStringAppend, PlusLeavesBothOperandsUnchanged) {
  const CQbString left("ab");
  const CQbString right("cd");
  // All three operand orders are covered: string with string, string with text, and text with
  // string. The chained case mixes them.
  EXPECT_STREQ(left + right, "abcd");
  EXPECT_STREQ(left + "x", "abx");
  EXPECT_STREQ("x" + right, "xcd");
  EXPECT_STREQ("x" + left + "y" + right, "xabycd");
  EXPECT_STREQ(left + static_cast<const char*>(nullptr), "ab");
  EXPECT_STREQ(left, "ab");
  EXPECT_STREQ(right, "cd");
  const CQbString sum = left + right;
  EXPECT_EQ(sum.GetLength(), 4);
}

TEST(QbStringEmpty, GivesTheEmptyString) {
  CQbString s("abc");
  // Empty must leave a usable string that can be appended to afterwards.
  s.Empty();
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_STREQ(s, "");
  s += "x";
  EXPECT_STREQ(s, "x");
}

TEST(QbStringCase, ChangesOnlyAsciiLetters) {
  // Only ASCII letters change case; the digit, the '-' and the non-ASCII bytes come through both
  // conversions unchanged.
  CQbString s("a1Z\xE9\xC3\xA9-");
  s.ToUpper();
  EXPECT_STREQ(s, "A1Z\xE9\xC3\xA9-");
  s.ToLower();
  EXPECT_STREQ(s, "a1z\xE9\xC3\xA9-");
}
