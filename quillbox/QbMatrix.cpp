/*
 * Holds a grid of ints as xSize rows, allocated with new(std::nothrow), together with a range of
 * accepted values. Reset and ResizeTo both build the grid through AllocateCells and free it
 * through ReleaseCells, which needs the matching row count. If an allocation fails, Reset leaves a
 * 0x0 matrix while ResizeTo keeps the old grid. Both restore the default value range after a
 * success. The copy operations size the target first and then copy cell by cell.
 */
#include "QbMatrix.h"

#include <cstdint>
#include <new>

namespace {
// SetCell, SetAllCells and GetNumberOfCellWithValue refuse values outside these bounds.
constexpr int kLowestLegalValue = -16777215;
constexpr int kHighestLegalValue = 16777215;
}  // namespace

CQbMatrix::CQbMatrix() : CQbMatrix(1, 1) {}

CQbMatrix::CQbMatrix(int xSize, int ySize)
    : m_lowestValue(kLowestLegalValue),
      m_highestValue(kHighestLegalValue),
      m_xSize(0),
      m_ySize(0),
      m_cells(nullptr) {
  Reset(xSize, ySize);
}

// The delegated constructor allocates the same dimensions, so CopyCellsFrom can reach every cell
// of other.
CQbMatrix::CQbMatrix(const CQbMatrix& other) : CQbMatrix(other.m_xSize, other.m_ySize) {
  CopyCellsFrom(other);
}

CQbMatrix::~CQbMatrix() { ReleaseCells(m_cells, m_xSize); }

const CQbMatrix& CQbMatrix::operator=(const CQbMatrix& other) {
  if (this == &other) return *this;
  // If allocation fails, Reset leaves this matrix 0x0 and CopyCellsFrom copies nothing.
  Reset(other.m_xSize, other.m_ySize);
  CopyCellsFrom(other);
  return *this;
}

void CQbMatrix::Clear() {
  for (int x = 0; x < m_xSize; ++x) {
    for (int y = 0; y < m_ySize; ++y) m_cells[x][y] = 0;
  }
}

bool CQbMatrix::SetCell(int x, int y, int value) {
  if (!IsLegalCell(x, y) || !IsLegalValue(value)) return false;
  m_cells[x][y] = value;
  return true;
}

bool CQbMatrix::GetCell(int x, int y, int* value) const {
  if (value == nullptr || !IsLegalCell(x, y)) return false;
  *value = m_cells[x][y];
  return true;
}

bool CQbMatrix::SetAllCells(int value) {
  if (!IsLegalValue(value)) return false;
  for (int x = 0; x < m_xSize; ++x) {
    for (int y = 0; y < m_ySize; ++y) m_cells[x][y] = value;
  }
  return true;
}

void CQbMatrix::ResizeTo(int xSize, int ySize) {
  // Build the new grid before letting go of the old one, so the overlap can be copied
  // straight across and a failed allocation loses nothing.
  if (xSize < 0) xSize = 0;
  if (ySize < 0) ySize = 0;
  bool ok = true;
  int** cells = AllocateCells(xSize, ySize, &ok);
  // On failure the old grid, its sizes and its value range stay untouched.
  if (!ok) return;
  // Only the overlap is copied; cells that are new stay 0, because AllocateCells value-initialises
  // them.
  for (int x = 0; x < xSize && x < m_xSize; ++x) {
    for (int y = 0; y < ySize && y < m_ySize; ++y) cells[x][y] = m_cells[x][y];
  }
  ReleaseCells(m_cells, m_xSize);
  m_cells = cells;
  m_xSize = xSize;
  m_ySize = ySize;
  m_lowestValue = kLowestLegalValue;
  m_highestValue = kHighestLegalValue;
}

bool CQbMatrix::IsLegalCell(int x, int y) const {
  return x >= 0 && x < m_xSize && y >= 0 && y < m_ySize;
}

bool CQbMatrix::IsLegalValue(int value) const {
  return value >= m_lowestValue && value <= m_highestValue;
}

long CQbMatrix::GetSummOfCells() const {
  // Unsigned arithmetic gives the 32-bit wrap-around without signed overflow.
  uint32_t sum = 0;
  for (int x = 0; x < m_xSize; ++x) {
    for (int y = 0; y < m_ySize; ++y) sum += static_cast<uint32_t>(m_cells[x][y]);
  }
  // The sum wraps modulo 2^32 and is read back as a signed 32-bit value, for example 2147483647 +
  // 1 gives -2147483648.
  return static_cast<int32_t>(sum);
}

bool CQbMatrix::CalculateAvarageOfCells(int* average) const {
  // Uses a 64-bit product so that large dimensions cannot overflow the count; a 0-sized grid is
  // refused.
  const int64_t cells = static_cast<int64_t>(m_xSize) * m_ySize;
  if (average == nullptr || cells < 1) return false;
  *average = static_cast<int>(GetSummOfCells() / cells);
  return true;
}

bool CQbMatrix::CalculateAvarageOfCells(double* average) const {
  const int64_t cells = static_cast<int64_t>(m_xSize) * m_ySize;
  if (average == nullptr || cells < 1) return false;
  *average = static_cast<double>(GetSummOfCells()) / static_cast<double>(cells);
  return true;
}

int CQbMatrix::GetNumberOfCellWithValue(int value) const {
  // -1 marks a value outside the legal range, which could never be stored in a cell.
  if (!IsLegalValue(value)) return -1;
  int count = 0;
  for (int x = 0; x < m_xSize; ++x) {
    for (int y = 0; y < m_ySize; ++y) {
      if (m_cells[x][y] == value) ++count;
    }
  }
  return count;
}

int CQbMatrix::GetMatrixXSize() const { return m_xSize; }

int CQbMatrix::GetMatrixYSize() const { return m_ySize; }

int CQbMatrix::GetNumberOfCells() const {
  return static_cast<int>(static_cast<int64_t>(m_xSize) * m_ySize);
}

int** CQbMatrix::AllocateCells(int xSize, int ySize, bool* ok) {
  *ok = true;
  // Zero rows is not a failure: the grid is null with ok still true, and both callers accept that.
  if (xSize <= 0) return nullptr;
  if (ySize < 0) ySize = 0;
  int** cells = new (std::nothrow) int*[xSize];
  if (cells == nullptr) {
    *ok = false;
    return nullptr;
  }
  for (int x = 0; x < xSize; ++x) {
    cells[x] = new (std::nothrow) int[ySize]();
    if (cells[x] == nullptr) {
      // Frees only the x rows built so far, so a partial grid is never leaked.
      ReleaseCells(cells, x);
      *ok = false;
      return nullptr;
    }
  }
  return cells;
}

void CQbMatrix::ReleaseCells(int** cells, int xSize) {
  if (cells == nullptr) return;
  for (int x = 0; x < xSize; ++x) delete[] cells[x];
  delete[] cells;
}

void CQbMatrix::Reset(int xSize, int ySize) {
  ReleaseCells(m_cells, m_xSize);
  m_cells = nullptr;
  m_xSize = 0;
  m_ySize = 0;
  if (xSize < 0) xSize = 0;
  if (ySize < 0) ySize = 0;
  bool ok = true;
  int** cells = AllocateCells(xSize, ySize, &ok);
  if (!ok) return;
  m_cells = cells;
  m_xSize = xSize;
  m_ySize = ySize;
  m_lowestValue = kLowestLegalValue;
  m_highestValue = kHighestLegalValue;
}

void CQbMatrix::CopyCellsFrom(const CQbMatrix& other) {
  for (int x = 0; x < m_xSize; ++x) {
    // GetCell checks bounds on other, and both callers give this matrix other's dimensions, so
    // every cell is written.
    for (int y = 0; y < m_ySize; ++y) other.GetCell(x, y, &m_cells[x][y]);
  }
}
