/*
 * Exercises CQbList, a growable list of doubles, through its public calls: building, resizing,
 * inserting and removing, guarded reads and writes, extremes and averages, sorting, copying and
 * printing. Helpers build a list by repeated Add and read it back through operator[] into a
 * std::vector, so whole lists can be compared in one expectation. Another helper captures what
 * Print writes to stdout. Several tests also check that GetData is null exactly when the list
 * holds no values.
 */
#include "Quillbox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Every list under test is grown from empty by Add, so growth is exercised along the way.
CQbList MakeList(const std::vector<double>& values) {
  CQbList list;
  for (const double v : values) list.Add(v);
  return list;
}

std::vector<double> ValuesOf(const CQbList& list) {
  std::vector<double> values;
  for (int i = 0; i < list.GetSize(); ++i) values.push_back(list[i]);
  return values;
}

std::string PrintedBy(const CQbList& list) {
  // Flushing before capture keeps earlier buffered output out of the result; flushing after pushes
  // Print's buffered text into the capture before it is collected.
  fflush(stdout);
  testing::internal::CaptureStdout();
  list.Print();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

}  // namespace

// A count of zero or below gives no storage at all, and copying such a list keeps the null data
// pointer.
TEST(QbListConstruction, GivesZeroedValuesOrAnEmptyListWithoutStorage) {
  const CQbList three(3);
  EXPECT_EQ(ValuesOf(three), (std::vector<double>{0.0, 0.0, 0.0}));
  EXPECT_EQ(three.GetUpperBound(), 2);

  for (const int n : {0, -1}) {
    SCOPED_TRACE(n);
    const CQbList list(n);
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.GetSize(), 0);
    EXPECT_EQ(list.GetUpperBound(), -1);
    EXPECT_EQ(list.GetData(), nullptr);
    const CQbList copy(list);
    EXPECT_TRUE(copy.IsEmpty());
    EXPECT_EQ(copy.GetData(), nullptr);
  }
}

// Growing pads with zeros after the kept values. A size of zero or less empties the list, frees
// its storage and returns false.
TEST(QbListSetSize, KeepsLeadingValuesAndReportsEmptyingAsFailure) {
  struct Case {
    std::vector<double> before;
    int n;
    bool result;
    std::vector<double> after;
  };
  const Case cases[] = {
      {{1, 2}, 5, true, {1, 2, 0, 0, 0}},
      {{1, 2}, 1, true, {1}},
      {{1, 2}, 0, false, {}},
      {{1, 2}, -3, false, {}},
      {{}, 2, true, {0, 0}},
      {{}, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before.size() << " values, SetSize(" << c.n << ")");
    CQbList list = MakeList(c.before);
    EXPECT_EQ(list.SetSize(c.n), c.result);
    EXPECT_EQ(ValuesOf(list), c.after);
    EXPECT_EQ(list.GetData() == nullptr, c.after.empty());
  }
}

// InsertAt puts the new value before an existing one, so legal positions run from 0 to size - 1.
// Inserting at size, below zero or into an empty list fails and leaves the list unchanged.
// RemoveAt takes the same range, and removing the only value leaves an empty list.
TEST(QbListEditing, InsertsAndRemovesOnlyAtLegalPositions) {
  enum Op { kInsert, kRemove };
  struct Case {
    Op op;
    std::vector<double> before;
    int index;
    bool result;
    std::vector<double> after;
  };
  const Case cases[] = {
      {kInsert, {1, 2}, 0, true, {9, 1, 2}},
      {kInsert, {1, 2}, 1, true, {1, 9, 2}},
      {kInsert, {1, 2}, 2, false, {1, 2}},  // behind the last value
      {kInsert, {1, 2}, -1, false, {1, 2}},
      {kInsert, {}, 0, false, {}},
      {kRemove, {1, 2, 3}, 1, true, {1, 3}},
      {kRemove, {1, 2, 3}, 0, true, {2, 3}},
      {kRemove, {1, 2, 3}, 2, true, {1, 2}},
      {kRemove, {1, 2, 3}, 3, false, {1, 2, 3}},
      {kRemove, {1, 2, 3}, -1, false, {1, 2, 3}},
      {kRemove, {7}, 0, true, {}},
      {kRemove, {}, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.op == kInsert ? "InsertAt(" : "RemoveAt(") << c.index
                                    << ") on " << c.before.size() << " values");
    CQbList list = MakeList(c.before);
    EXPECT_EQ(c.op == kInsert ? list.InsertAt(c.index, 9) : list.RemoveAt(c.index), c.result);
    EXPECT_EQ(ValuesOf(list), c.after);
  }
}

TEST(QbListEditing, AddAndAppendGrowAtTheEndAndSelfAppendDoubles) {
  CQbList list = MakeList({1, 2});
  // Self-append adds each original value once, giving 1, 2, 1, 2.
  EXPECT_TRUE(list.Append(list));
  EXPECT_EQ(ValuesOf(list), (std::vector<double>{1, 2, 1, 2}));

  // An empty source adds nothing but still reports success.
  EXPECT_TRUE(list.Append(CQbList()));
  EXPECT_EQ(list.GetSize(), 4);

  CQbList empty;
  EXPECT_TRUE(empty.Append(MakeList({3, 4})));
  EXPECT_TRUE(empty.Add(5));
  EXPECT_EQ(ValuesOf(empty), (std::vector<double>{3, 4, 5}));
}

// Out-of-range reads give 0.0 through both GetValue and operator[], and SetValue returns false
// without writing.
TEST(QbListAccess, IllegalPositionsGiveNeutralResultsAndChangeNothing) {
  CQbList list = MakeList({1, 2});
  for (const int i : {-1, 2, 100}) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(list.IsLegalIndex(i));
    EXPECT_EQ(list.GetValue(i), 0.0);
    EXPECT_EQ(list[i], 0.0);
    EXPECT_FALSE(list.SetValue(i, 5));
  }
  EXPECT_TRUE(list.SetValue(1, 5));
  EXPECT_EQ(ValuesOf(list), (std::vector<double>{1, 5}));
  // Empty releases the storage as well as the values.
  list.Empty();
  EXPECT_FALSE(list.IsLegalIndex(0));
  EXPECT_EQ(list.GetData(), nullptr);
}

// GetMaxValue and GetMinValue start from 0.0, so {-3, -1} reports a greatest value of 0.0 and {2,
// 5} a smallest of 0.0. FindMaxValue and FindMinValue give the index of the first stored extreme,
// such as 1 for the 7s in {4, 7, 7}. An empty list gives 0 for all four.
TEST(QbListStatistics, ExtremesStartFromZeroAndPositionsKeepTheFirstTie) {
  struct Case {
    std::vector<double> values;
    double max;
    double min;
    int maxAt;
    int minAt;
  };
  const Case cases[] = {
      {{-3, -1}, 0.0, -3.0, 1, 0},  // all negative: the greatest is not taken below 0.0
      {{2, 5}, 5.0, 0.0, 1, 0},     // all positive: the smallest is not taken above 0.0
      {{4, 7, 7}, 7.0, 0.0, 1, 0}, {{2, 1, 1}, 2.0, 0.0, 0, 1},
      {{-2, 3}, 3.0, -2.0, 1, 0},  {{}, 0.0, 0.0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.values));
    const CQbList list = MakeList(c.values);
    EXPECT_EQ(list.GetMaxValue(), c.max);
    EXPECT_EQ(list.GetMinValue(), c.min);
    EXPECT_EQ(list.FindMaxValue(), c.maxAt);
    EXPECT_EQ(list.FindMinValue(), c.minAt);
  }
}

// An empty list gives NaN, not 0.0; otherwise it is the sum over the count, 3.5 / 3 for {-1, 4,
// 0.5}.
TEST(QbListStatistics, AverageOfAnEmptyListIsNaN) {
  EXPECT_TRUE(std::isnan(CQbList().GetAverage()));
  EXPECT_DOUBLE_EQ(MakeList({1, 2}).GetAverage(), 1.5);
  EXPECT_DOUBLE_EQ(MakeList({-1, 4, 0.5}).GetAverage(), 3.5 / 3);
}

// Both directions keep equal values in their input order, and a single value is left as it was.
TEST(QbListSort, OrdersBothWaysAndNeverSwapsEqualValues) {
  CQbList list = MakeList({3, -1, 2, 2, 0});
  list.SortAscending();
  EXPECT_EQ(ValuesOf(list), (std::vector<double>{-1, 0, 2, 2, 3}));
  list.SortDescending();
  EXPECT_EQ(ValuesOf(list), (std::vector<double>{3, 2, 2, 0, -1}));

  // 0.0 and -0.0 compare equal, so their order shows whether equal values moved.
  CQbList zeros = MakeList({0.0, -0.0, -1.0});
  zeros.SortAscending();
  EXPECT_EQ(zeros[0], -1.0);
  // Ascending keeps 0.0 ahead of -0.0, as in the input.
  EXPECT_FALSE(std::signbit(zeros[1]));
  EXPECT_TRUE(std::signbit(zeros[2]));
  zeros.SortDescending();
  EXPECT_FALSE(std::signbit(zeros[0]));
  EXPECT_TRUE(std::signbit(zeros[1]));
  EXPECT_EQ(zeros[2], -1.0);

  CQbList single = MakeList({4});
  single.SortDescending();
  EXPECT_EQ(ValuesOf(single), (std::vector<double>{4}));
}

TEST(QbListCopy, CopiesComparesAndSurvivesSelfAssignment) {
  const CQbList source = MakeList({1.5, -2});
  CQbList target = MakeList({9, 9, 9});
  target = source;
  EXPECT_TRUE(target == source);
  // Assignment copies into separate storage rather than sharing the source's data.
  EXPECT_NE(target.GetData(), source.GetData());

  // Self-assignment keeps both values.
  target = target;
  EXPECT_EQ(ValuesOf(target), (std::vector<double>{1.5, -2}));

  target = CQbList();
  EXPECT_TRUE(target.IsEmpty());
  EXPECT_TRUE(target == CQbList());
  EXPECT_FALSE(MakeList({1, 2}) == MakeList({1, 3}));
  // == needs equal sizes as well as equal values, so a trailing 0 makes the lists differ.
  EXPECT_FALSE(MakeList({1, 2}) == MakeList({1, 2, 0}));
}

// Each value is cut toward zero to an integer and written at least two wide with a blank after it,
// then one newline. For example, -0.5 prints as ' 0' and 123 runs past the width. An empty list
// prints nothing, not even the newline.
TEST(QbListPrint, WritesTruncatedIntegersTwoWideWithABlank) {
  struct Case {
    std::vector<double> values;
    const char* output;
  };
  const Case cases[] = {
      {{1.9, -1.9, 12}, " 1 -1 12 \n"},
      {{-0.5, 123, -45}, " 0 123 -45 \n"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(PrintedBy(MakeList(c.values)), c.output);
  }
}
