#pragma once

#include "QbExport.h"

/// A growable list of doubles with positional access, simple statistics, sorting and
/// printing. Storage always holds exactly GetSize() values; an empty list holds none.
/// Failures are reported by results (false, 0.0), never by exceptions.
class QB_API CQbList {
public:
  /// Empty list.
  CQbList();
  /// n values 0.0; n <= 0 (or no memory) gives an empty list.
  CQbList(int n);
  CQbList(const CQbList& other);
  virtual ~CQbList();

  /// Takes other's values; assigning a list to itself leaves it unchanged.
  CQbList& operator=(const CQbList& other);
  /// Same size and equal doubles (==) position by position; two empty lists are equal.
  bool operator==(const CQbList& other) const;
  /// Same as GetValue(i).
  double operator[](int i) const;

  /// Value at i, or 0.0 when i is not a legal index.
  double GetValue(int i) const;
  /// Stores v at i; false, with no change, when i is not a legal index.
  bool SetValue(int i, double v);
  /// True when 0 <= i < GetSize() and the list holds storage.
  bool IsLegalIndex(int i) const;
  /// True when the list holds no values.
  bool IsEmpty() const;
  int GetSize() const;
  /// GetSize() - 1; -1 for an empty list.
  int GetUpperBound() const;
  /// The values, or null for an empty list; valid until the size changes.
  const double* GetData() const;

  /// Resizes to n values, keeping the leading ones; new values are 0.0. n <= 0 empties the
  /// list and gives false; a failed allocation also leaves the list empty and gives false.
  bool SetSize(int n);
  /// Releases the storage; size 0.
  void Empty();
  /// Appends v; false when the list cannot grow.
  bool Add(double v);
  /// Appends other's values in order (other may be this list, which then doubles). An empty
  /// other gives true; false as soon as one value cannot be added.
  bool Append(const CQbList& other);
  /// Inserts v before the value at i. Only a legal index is accepted: inserting at
  /// GetSize() or into an empty list gives false with no change.
  bool InsertAt(int i, double v);
  /// Removes the value at i; false, with no change, when i is not a legal index.
  bool RemoveAt(int i);

  /// Mean of the values; NaN for an empty list.
  double GetAverage() const;
  /// Position of the first greatest value; 0 for an empty list.
  int FindMaxValue() const;
  /// Position of the first smallest value; 0 for an empty list.
  int FindMinValue() const;
  /// Greatest of 0.0 and all values (never below 0.0).
  double GetMaxValue() const;
  /// Smallest of 0.0 and all values (never above 0.0).
  double GetMinValue() const;
  /// Stable sort, smallest first.
  void SortAscending();
  /// Stable sort, greatest first.
  void SortDescending();
  /// Writes every value's integer part as "%2d " and a line end to standard output; an
  /// empty list writes nothing.
  void Print() const;

private:
  void Release();

  int m_size;
  double* m_values;
};
