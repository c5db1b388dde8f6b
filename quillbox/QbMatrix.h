#pragma once

#include "QbExport.h"

/// A two-dimensional grid of ints confined to the legal range -16777215 .. 16777215.
/// Cell (x, y) has 0 <= x < GetMatrixXSize() and 0 <= y < GetMatrixYSize(); new cells are 0.
/// A negative size, or memory that cannot be had, gives 0 positions along that axis.
class QB_API CQbMatrix {
public:
  /// 1 x 1 matrix with its cell 0.
  CQbMatrix();
  /// xSize x ySize matrix, every cell 0.
  CQbMatrix(int xSize, int ySize);
  CQbMatrix(const CQbMatrix& other);
  virtual ~CQbMatrix();

  /// Takes other's sizes and cells; assigning a matrix to itself leaves it unchanged.
  const CQbMatrix& operator=(const CQbMatrix& other);

  /// Every cell 0.
  void Clear();
  /// Stores value in (x, y); false, with no change, when the cell or the value is illegal.
  bool SetCell(int x, int y, int value);
  /// Writes the cell's value to *value; false, leaving *value as it was, when the cell is
  /// illegal or value is null.
  bool GetCell(int x, int y, int* value) const;
  /// Every cell gets value; false, with no change, when the value is illegal.
  bool SetAllCells(int value);
  /// New sizes, keeping the cells that exist in both; new cells 0. If memory cannot be
  /// had, the matrix stays as it was.
  void ResizeTo(int xSize, int ySize);
  bool IsLegalCell(int x, int y) const;
  /// True for -16777215 .. 16777215 inclusive.
  bool IsLegalValue(int value) const;
  /// Sum of all cells in 32-bit two's-complement arithmetic (wraps on overflow).
  long GetSummOfCells() const;
  /// Integer mean of all cells, truncated toward zero; false, writing nothing, when the
  /// matrix has no cells or average is null.
  bool CalculateAvarageOfCells(int* average) const;
  /// Mean of all cells; false, writing nothing, when the matrix has no cells or average
  /// is null.
  bool CalculateAvarageOfCells(double* average) const;
  /// Number of cells equal to value; -1 when the value is illegal.
  int GetNumberOfCellWithValue(int value) const;
  int GetMatrixXSize() const;
  int GetMatrixYSize() const;
  int GetNumberOfCells() const;

private:
  /// Makes xSize x ySize arrays with every cell 0 (sizes below 0 count as 0); null when
  /// nothing needs allocating or memory cannot be had (then *ok is false).
  static int** AllocateCells(int xSize, int ySize, bool* ok);
  static void ReleaseCells(int** cells, int xSize);
  /// Replaces the cells by a zeroed grid of the given sizes (negative sizes become 0);
  /// on a failed allocation the matrix ends with 0 x 0 cells.
  void Reset(int xSize, int ySize);
  void CopyCellsFrom(const CQbMatrix& other);

  int m_lowestValue;
  int m_highestValue;
  int m_xSize;
  int m_ySize;
  int** m_cells;
};
