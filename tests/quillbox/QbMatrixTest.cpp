/*
 * Covers CQbMatrix, a grid of int cells addressed by (x, y): construction with size clamping,
 * guarded cell access with a bounded value range, resizing, totals and averages, and copying.
 * NumberedMatrix fills each cell with a value encoding its position, so resize and copy checks can
 * tell where every surviving cell came from. CellOf reads one cell and also asserts that the read
 * succeeded.
 */
#include "Quillbox.h"

#include <gtest/gtest.h>

namespace {

// 2^24 - 1, the largest magnitude a cell accepts in either sign.
constexpr int kHighest = 16777215;

// Cell (x, y) holds 10 * x + y + 1, so every kept cell shows where it came from.
CQbMatrix NumberedMatrix(int xSize, int ySize) {
  CQbMatrix matrix(xSize, ySize);
  for (int x = 0; x < xSize; ++x) {
    // The + 1 keeps cell (0, 0) nonzero, so it can't be mistaken for a zeroed new cell.
    for (int y = 0; y < ySize; ++y) matrix.SetCell(x, y, 10 * x + y + 1);
  }
  return matrix;
}

int CellOf(const CQbMatrix& matrix, int x, int y) {
  // -999 stays in place if GetCell fails, so a failed read also shows in the returned value.
  int value = -999;
  EXPECT_TRUE(matrix.GetCell(x, y, &value)) << "(" << x << ", " << y << ")";
  return value;
}

}  // namespace

// A negative size becomes 0 on its own axis only. A matrix with no cells sums to 0, counts 0 and
// has no average, and the failing average calls leave their outputs untouched.
TEST(QbMatrixConstruction, StartsWithZeroCellsAndClampsNegativeSizes) {
  const CQbMatrix single;
  EXPECT_EQ(single.GetMatrixXSize(), 1);
  EXPECT_EQ(single.GetMatrixYSize(), 1);
  EXPECT_EQ(CellOf(single, 0, 0), 0);

  const CQbMatrix grid(3, 2);
  EXPECT_EQ(grid.GetNumberOfCells(), 6);
  EXPECT_EQ(grid.GetNumberOfCellWithValue(0), 6);

  struct Case {
    int x, y, xSize, ySize;
  };
  // {0, 3} keeps a height of 3 while holding no cells.
  const Case cases[] = {{-1, 4, 0, 4}, {4, -2, 4, 0}, {-5, -5, 0, 0}, {0, 3, 0, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " x " << c.y);
    const CQbMatrix matrix(c.x, c.y);
    EXPECT_EQ(matrix.GetMatrixXSize(), c.xSize);
    EXPECT_EQ(matrix.GetMatrixYSize(), c.ySize);
    EXPECT_EQ(matrix.GetNumberOfCells(), 0);
    EXPECT_FALSE(matrix.IsLegalCell(0, 0));
    EXPECT_EQ(matrix.GetSummOfCells(), 0);
    EXPECT_EQ(matrix.GetNumberOfCellWithValue(0), 0);
    int average = 77;
    double averageDouble = 77.0;
    EXPECT_FALSE(matrix.CalculateAvarageOfCells(&average));
    EXPECT_FALSE(matrix.CalculateAvarageOfCells(&averageDouble));
    EXPECT_EQ(average, 77);
    EXPECT_EQ(averageDouble, 77.0);
  }
}

TEST(QbMatrixCells, AcceptOnlyLegalCellsAndTheLegalValueRange) {
  struct Case {
    int x, y, value;
    bool accepted;
  };
  const Case cases[] = {
      {1, 1, kHighest, true},  {1, 1, kHighest + 1, false},
      {1, 1, -kHighest, true}, {1, 1, -kHighest - 1, false},
      {2, 0, 5, false},        {0, 2, 5, false},
      {-1, 0, 5, false},       {0, -1, 5, false},
      {0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "SetCell(" << c.x << ", " << c.y << ", " << c.value << ")");
    CQbMatrix matrix(2, 2);
    matrix.SetAllCells(3);
    EXPECT_EQ(matrix.SetCell(c.x, c.y, c.value), c.accepted);
    // Starting from four 3s, an accepted write of any other value leaves three. A refused write,
    // or writing 3 itself, leaves four.
    EXPECT_EQ(matrix.GetNumberOfCellWithValue(3), c.accepted && c.value != 3 ? 3 : 4);
    int read = 42;
    EXPECT_EQ(matrix.GetCell(c.x, c.y, &read), matrix.IsLegalCell(c.x, c.y));
    // read keeps 42 when the cell lies outside the grid, holds the old 3 when the cell exists but
    // the value was refused, and holds the new value when accepted.
    EXPECT_EQ(read, c.accepted ? c.value : matrix.IsLegalCell(c.x, c.y) ? 3 : 42);
  }

  CQbMatrix matrix(2, 2);
  // An out-of-range value is refused for the whole grid, leaving every cell at 0.
  EXPECT_FALSE(matrix.SetAllCells(kHighest + 1));
  EXPECT_EQ(matrix.GetNumberOfCellWithValue(0), 4);
  EXPECT_TRUE(matrix.SetAllCells(-kHighest));
  EXPECT_EQ(matrix.GetNumberOfCellWithValue(-kHighest), 4);
  // Counting an out-of-range value gives -1 rather than 0.
  EXPECT_EQ(matrix.GetNumberOfCellWithValue(kHighest + 1), -1);
  EXPECT_EQ(matrix.GetNumberOfCellWithValue(-kHighest - 1), -1);
  matrix.Clear();
  EXPECT_EQ(matrix.GetNumberOfCellWithValue(0), 4);
}

// Cells within both the old and new sizes keep their values, every other cell starts at 0, and
// negative sizes clamp to 0 as in construction.
TEST(QbMatrixResize, KeepsTheOverlapAndZeroesNewCells) {
  struct Case {
    int xSize, ySize;
  };
  const Case cases[] = {{3, 3}, {1, 1}, {2, 4}, {4, 1}, {0, 2}, {-1, 3}, {2, -7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "ResizeTo(" << c.xSize << ", " << c.ySize << ")");
    CQbMatrix matrix = NumberedMatrix(2, 2);
    matrix.ResizeTo(c.xSize, c.ySize);
    const int xSize = c.xSize < 0 ? 0 : c.xSize;
    const int ySize = c.ySize < 0 ? 0 : c.ySize;
    EXPECT_EQ(matrix.GetMatrixXSize(), xSize);
    EXPECT_EQ(matrix.GetMatrixYSize(), ySize);
    EXPECT_EQ(matrix.GetNumberOfCells(), xSize * ySize);
    for (int x = 0; x < xSize; ++x) {
      for (int y = 0; y < ySize; ++y) {
        EXPECT_EQ(CellOf(matrix, x, y), x < 2 && y < 2 ? 10 * x + y + 1 : 0);
      }
    }
  }

  CQbMatrix grown = NumberedMatrix(2, 2);
  grown.ResizeTo(3, 3);
  // Growing 2 x 2 to 3 x 3 adds 5 cells, all zero, and the value range still applies to them.
  EXPECT_EQ(grown.GetNumberOfCellWithValue(0), 5);
  EXPECT_TRUE(grown.SetCell(2, 2, kHighest));
  EXPECT_FALSE(grown.SetCell(2, 2, kHighest + 1));
}

TEST(QbMatrixTotals, SumWrapsIn32BitsAndAveragesTruncateTowardZero) {
  CQbMatrix pair(2, 1);
  pair.SetCell(0, 0, -3);
  pair.SetCell(1, 0, -4);
  EXPECT_EQ(pair.GetSummOfCells(), -7);
  int average = 0;
  double averageDouble = 0.0;
  EXPECT_TRUE(pair.CalculateAvarageOfCells(&average));
  // -7 / 2 gives -3, cut toward zero rather than -4; the double form gives -3.5.
  EXPECT_EQ(average, -3);
  EXPECT_TRUE(pair.CalculateAvarageOfCells(&averageDouble));
  EXPECT_DOUBLE_EQ(averageDouble, -3.5);

  // 129 cells of the highest legal value pass 2^31 - 1 and wrap around.
  CQbMatrix large(129, 1);
  large.SetAllCells(kHighest);
  // 128 cells reach 2147483520, still within 2147483647, so 129 is the smallest count that wraps:
  // 2164260735 minus 2^32 is -2130706561.
  EXPECT_EQ(large.GetSummOfCells(), 129LL * kHighest - (1LL << 32));
  large.SetAllCells(-kHighest);
  EXPECT_EQ(large.GetSummOfCells(), (1LL << 32) - 129LL * kHighest);
}

TEST(QbMatrixCopy, CopiesSizesAndCellsAndSurvivesSelfAssignment) {
  const CQbMatrix source = NumberedMatrix(3, 2);
  CQbMatrix copy(source);
  CQbMatrix assigned(5, 5);
  assigned = source;
  for (const CQbMatrix* matrix : {&copy, &assigned}) {
    EXPECT_EQ(matrix->GetMatrixXSize(), 3);
    EXPECT_EQ(matrix->GetMatrixYSize(), 2);
    // Cell (2, 1) holds 10 * 2 + 1 + 1 = 22, so a match shows the far corner was copied.
    EXPECT_EQ(CellOf(*matrix, 2, 1), 22);
  }
  copy.SetCell(0, 0, 99);
  // The source still holds 1, so the copy does not share cells with it.
  EXPECT_EQ(CellOf(source, 0, 0), 1);

  assigned = assigned;
  EXPECT_EQ(assigned.GetMatrixXSize(), 3);
  EXPECT_EQ(assigned.GetSummOfCells(), source.GetSummOfCells());

  // Assigning a matrix clamped to zero width leaves nothing of the earlier 3 x 2 contents.
  assigned = CQbMatrix(-1, 2);
  EXPECT_EQ(assigned.GetNumberOfCells(), 0);
}
