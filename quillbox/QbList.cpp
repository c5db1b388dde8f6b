/*
 * Keeps a growable list of doubles in one heap array whose length always equals m_size. Every size
 * change goes through SetSize, which replaces the array. Add, InsertAt and RemoveAt build on
 * SetSize together with SetValue's index check. Statistics and sorts read m_values directly.
 * Release is the single place that frees storage and zeroes the size.
 */
#include "QbList.h"

#include "QbIntegerPart.h"

#include <climits>
#include <cstdio>
#include <limits>
#include <new>

CQbList::CQbList() : m_size(0), m_values(nullptr) {}

CQbList::CQbList(int n) : m_size(0), m_values(nullptr) { SetSize(n); }

CQbList::CQbList(const CQbList& other) : m_size(0), m_values(nullptr) {
  // An empty other makes SetSize(0) return false, so the copy stays empty and the loop is skipped.
  if (!SetSize(other.m_size)) return;
  for (int i = 0; i < m_size; ++i) m_values[i] = other.m_values[i];
}

CQbList::~CQbList() { Release(); }

CQbList& CQbList::operator=(const CQbList& other) {
  if (this == &other) return *this;
  // Empty first, so a failed SetSize leaves this list empty rather than holding stale values.
  Empty();
  if (SetSize(other.m_size)) {
    for (int i = 0; i < m_size; ++i) m_values[i] = other.m_values[i];
  }
  return *this;
}

bool CQbList::operator==(const CQbList& other) const {
  if (GetSize() != other.GetSize()) return false;
  for (int i = 0; i < GetSize(); ++i) {
    if (m_values[i] != other.m_values[i]) return false;
  }
  return true;
}

double CQbList::operator[](int i) const { return GetValue(i); }

double CQbList::GetValue(int i) const { return IsLegalIndex(i) ? m_values[i] : 0.0; }

bool CQbList::SetValue(int i, double v) {
  if (!IsLegalIndex(i)) return false;
  m_values[i] = v;
  return true;
}

bool CQbList::IsLegalIndex(int i) const { return i >= 0 && i < m_size && m_values != nullptr; }

bool CQbList::IsEmpty() const { return m_size <= 0; }

int CQbList::GetSize() const { return m_size; }

int CQbList::GetUpperBound() const { return m_size - 1; }

const double* CQbList::GetData() const { return m_values; }

bool CQbList::SetSize(int n) {
  // The storage always has exactly the list's size, so every resize moves the values into
  // a fresh array. The old array goes first: a resize that fails leaves an empty list.
  double* old = m_values;
  const int oldSize = m_size;
  m_values = nullptr;
  m_size = 0;
  double* fresh = n > 0 ? new (std::nothrow) double[n] : nullptr;
  if (fresh != nullptr) {
    const int kept = oldSize < n ? oldSize : n;
    for (int i = 0; i < kept; ++i) fresh[i] = old[i];
    for (int i = kept; i < n; ++i) fresh[i] = 0.0;
    m_values = fresh;
    m_size = n;
  }
  delete[] old;
  return fresh != nullptr;
}

void CQbList::Empty() {
  if (!IsEmpty()) Release();
}

bool CQbList::Add(double v) {
  // Checked before adding one, so m_size + 1 cannot overflow.
  if (m_size == INT_MAX) return false;
  // SetSize has already grown the list, so m_size - 1 is the new last index.
  return SetSize(m_size + 1) && SetValue(m_size - 1, v);
}

bool CQbList::Append(const CQbList& other) {
  // Read other's size once: when other is this list, it grows while we append.
  const int count = other.GetSize();
  for (int i = 0; i < count; ++i) {
    const double v = other.GetValue(i);
    if (!Add(v)) return false;
  }
  return true;
}

bool CQbList::InsertAt(int i, double v) {
  if (!IsLegalIndex(i)) return false;
  const CQbList before(*this);
  // The copy can come back empty when memory runs out; the shift below needs every old value, so
  // insertion stops here.
  if (before.GetSize() != m_size) return false;
  if (!SetSize(m_size + 1)) return false;
  bool stored = SetValue(i, v);
  // Shifts the values at i and later up by one. Example: [1,2,3] with InsertAt(1, 9) grows to
  // [1,2,3,0], stores 9 at 1, then copies 2 to index 2 and 3 to index 3, giving [1,9,2,3].
  for (int k = i; k < before.GetSize(); ++k) stored = SetValue(k + 1, before.m_values[k]) && stored;
  return stored;
}

bool CQbList::RemoveAt(int i) {
  if (!IsLegalIndex(i)) return false;
  // Handled on its own because SetSize(0) reports false, which would turn a valid removal into a
  // failure.
  if (m_size == 1) {
    Empty();
    return true;
  }
  const CQbList before(*this);
  if (before.GetSize() != m_size) return false;
  if (!SetSize(m_size - 1)) return false;
  bool stored = true;
  // Example: [1,2,3] with RemoveAt(0) shrinks to [1,2], then copies from the snapshot, giving
  // [2,3].
  for (int k = i; k < m_size; ++k) stored = SetValue(k, before.m_values[k + 1]) && stored;
  return stored;
}

double CQbList::GetAverage() const {
  if (IsEmpty()) return std::numeric_limits<double>::quiet_NaN();
  double sum = 0.0;
  for (int i = 0; i < m_size; ++i) sum += m_values[i];
  return sum / m_size;
}

int CQbList::FindMaxValue() const {
  // Index 0 is returned even for an empty list; the loop never reads an element then.
  int best = 0;
  for (int i = 1; i < m_size; ++i) {
    if (m_values[i] > m_values[best]) best = i;
  }
  return best;
}

int CQbList::FindMinValue() const {
  int best = 0;
  for (int i = 1; i < m_size; ++i) {
    if (m_values[i] < m_values[best]) best = i;
  }
  return best;
}

double CQbList::GetMaxValue() const {
  // Starts from 0.0 rather than the first value, so an all-negative list gives 0.0.
  double result = 0.0;
  for (int i = 0; i < m_size; ++i) {
    if (m_values[i] > result) result = m_values[i];
  }
  return result;
}

double CQbList::GetMinValue() const {
  double result = 0.0;
  for (int i = 0; i < m_size; ++i) {
    if (m_values[i] < result) result = m_values[i];
  }
  return result;
}

void CQbList::SortAscending() {
  // Bubble sort with strict comparisons: equal values are never swapped, which keeps them in their
  // original order. Running m_size passes is always enough.
  for (int pass = 0; pass < m_size; ++pass) {
    for (int i = 0; i + 1 < m_size; ++i) {
      if (m_values[i + 1] < m_values[i]) {
        const double swap = m_values[i];
        m_values[i] = m_values[i + 1];
        m_values[i + 1] = swap;
      }
    }
  }
}

void CQbList::SortDescending() {
  for (int pass = 0; pass < m_size; ++pass) {
    for (int i = 0; i + 1 < m_size; ++i) {
      if (m_values[i + 1] > m_values[i]) {
        const double swap = m_values[i];
        m_values[i] = m_values[i + 1];
        m_values[i + 1] = swap;
      }
    }
  }
}

void CQbList::Print() const {
  if (IsEmpty()) return;
  for (int i = 0; i < m_size; ++i) printf("%2d ", QbIntegerPart(m_values[i]));
  printf("\n");
}

void CQbList::Release() {
  delete[] m_values;
  m_values = nullptr;
  m_size = 0;
}
