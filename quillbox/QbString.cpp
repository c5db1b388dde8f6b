/*
 * Keeps an owned NUL-terminated text together with its recorded length and buffer capacity.
 * Replacing the whole text goes through AssignText, which reuses or grows the buffer and
 * zero-fills past the copied characters; appending and emptying build a new buffer and hand it to
 * TakeBuffer, which frees the old one. Format, Replace, Remove and Mid build their result
 * elsewhere first and then assign it, so the old text stays readable while they work.
 */
#include "QbString.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace {
// The first scratch size Format tries is twice this.
constexpr size_t kFormatScratchStart = 128;
}  // namespace

// A one-byte buffer from the start keeps c_str non-null.
CQbString::CQbString() : m_length(0), m_capacity(1), m_text(new char[1]{'\0'}) {}

// No buffer and capacity 0 make AssignText allocate.
CQbString::CQbString(const char* s) : m_length(0), m_capacity(0), m_text(nullptr) {
  if (s == nullptr) s = "";
  AssignText(s, static_cast<int>(std::strlen(s)));
}

CQbString::CQbString(const CQbString& other) : m_length(0), m_capacity(0), m_text(nullptr) {
  // Copying by other's recorded length keeps an embedded NUL's length, with zeros after the NUL.
  AssignText(other.m_text, other.m_length);
}

CQbString::~CQbString() {
  m_length = 0;
  m_capacity = 0;
  delete[] m_text;
}

const CQbString& CQbString::operator=(char c) {
  const char text[2] = {c, '\0'};
  AssignText(text, 1);
  return *this;
}

const CQbString& CQbString::operator=(const char* s) {
  if (s == nullptr) s = "";
  AssignText(s, static_cast<int>(std::strlen(s)));
  return *this;
}

const CQbString& CQbString::operator=(const CQbString& other) {
  if (this != &other) AssignText(other.m_text, other.m_length);
  return *this;
}

const CQbString& CQbString::operator=(int n) {
  Format("%d", n);
  return *this;
}

const CQbString& CQbString::operator+=(const CQbString& other) {
  const CQbString copy(*this);
  // Strcat measures both texts with strlen, so anything after an embedded NUL is dropped and the
  // new length is the sum of the two strlen values.
  Strcat(copy.m_text, other.m_text);
  return *this;
}

const CQbString& CQbString::operator+=(const char* s) {
  const CQbString wrapped(s);
  return *this += wrapped;
}

const CQbString& CQbString::operator+=(char c) {
  CQbString wrapped;
  // For '\0' the wrapped text is empty to strlen, so Strcat adds nothing.
  wrapped = c;
  return *this += wrapped;
}

void CQbString::Strcat(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return;
  const size_t lengthA = std::strlen(a);
  const size_t lengthB = std::strlen(b);
  // Example: "ab" and "cde" give capacity 6 and length 5.
  const size_t capacity = lengthA + lengthB + 1;
  // The new text is built before the old buffer goes, so a or b may be this string's text.
  char* text = new char[capacity];
  std::memcpy(text, a, lengthA);
  std::memcpy(text + lengthA, b, lengthB + 1);
  TakeBuffer(text, static_cast<int>(lengthA + lengthB), static_cast<int>(capacity));
}

void CQbString::Empty() { TakeBuffer(new char[1]{'\0'}, 0, 1); }

int CQbString::Format(const char* format, ...) {
  size_t size = kFormatScratchStart;
  char* scratch = nullptr;
  int written = 0;
  for (;;) {
    delete[] scratch;
    scratch = nullptr;
    if (size > SIZE_MAX / 2) return -1;
    // Example: a 300-character output fails at 256, because written 300 is not below 256, and fits
    // at 512.
    size *= 2;
    scratch = new (std::nothrow) char[size];
    if (scratch == nullptr) return -1;
    va_list args;
    // The argument list is restarted on each attempt because vsnprintf consumes it.
    va_start(args, format);
    written = std::vsnprintf(scratch, size, format, args);
    va_end(args);
    // A formatting error would otherwise make the doubling run until memory runs out.
    if (written < 0) {
      delete[] scratch;
      return -1;
    }
    if (static_cast<size_t>(written) < size) break;
  }
  // The old text survives until formatting has succeeded; after Empty's one-byte buffer,
  // AssignText allocates exactly written + 1 bytes unless the output is empty.
  Empty();
  AssignText(scratch, written);
  delete[] scratch;
  return m_length;
}

int CQbString::GetLength() const { return m_length; }

bool CQbString::IsEmpty() const { return m_length == 0; }

const char* CQbString::c_str() const { return m_text; }

CQbString::operator const char*() const { return m_text; }

char CQbString::GetAt(int pos) const { return IsLegalIndex(pos) ? m_text[pos] : '\0'; }

char CQbString::operator[](int pos) const { return GetAt(pos); }

bool CQbString::SetAt(int pos, char c) {
  if (!IsLegalIndex(pos)) return false;
  m_text[pos] = c;
  return true;
}

bool CQbString::SetLength(int n) {
  if (n < 0 || n >= m_length) return false;
  m_text[n] = '\0';
  // Measured again rather than set to n, so an earlier NUL written by SetAt wins: "ab\0de" cut at
  // 4 ends with length 2.
  m_length = static_cast<int>(std::strlen(m_text));
  return true;
}

int CQbString::Find(char c) const {
  for (int i = 0; i < m_length; ++i)
    if (m_text[i] == c) return i;
  return -1;
}

int CQbString::Find(const char* s) const {
  const CQbString pattern(s);
  return Find(pattern);
}

int CQbString::Find(const CQbString& s) const {
  const int n = m_length;
  const int m = s.m_length;
  if (m > n) return -1;
  // An empty pattern has m = 0, and strncmp then compares nothing, so position 0 is returned.
  for (int i = 0; i <= n - m; ++i)
    if (std::strncmp(m_text + i, s.m_text, static_cast<size_t>(m)) == 0) return i;
  return -1;
}

bool CQbString::Mid(int pos) {
  if (!IsLegalIndex(pos)) return false;
  // Example: "hello" at 2 becomes "llo".
  const CQbString tail(m_text + pos);
  *this = tail;
  return true;
}

int CQbString::Replace(char from, char to) {
  int count = 0;
  for (int i = 0; i < m_length; ++i) {
    if (m_text[i] == from) {
      m_text[i] = to;
      ++count;
    }
  }
  return count;
}

int CQbString::Replace(const char* from, const char* to) {
  if (IsEmpty() || from == nullptr || to == nullptr || from[0] == '\0') return 0;
  // The search always resumes right after the inserted text and only looks forward, so one
  // pass over the current text, continuing after each occurrence, gives the same result as
  // rebuilding the text after every replacement.
  const size_t fromLength = std::strlen(from);
  std::string result;
  int count = 0;
  const char* rest = m_text;
  // Example: in "aaa", replacing "a" by "ba" gives "bababa" with count 3; strstr and the final
  // append both stop at the first NUL.
  while (const char* hit = std::strstr(rest, from)) {
    result.append(rest, static_cast<size_t>(hit - rest));
    result.append(to);
    rest = hit + fromLength;
    ++count;
  }
  if (count == 0) return 0;
  result.append(rest);
  AssignText(result.c_str(), static_cast<int>(result.size()));
  return count;
}

bool CQbString::Remove(char c) {
  if (IsEmpty()) return false;
  std::string kept;
  bool removed = false;
  for (int i = 0; i < m_length; ++i) {
    // Example: "a-b-" without '-' becomes "ab".
    if (m_text[i] == c)
      removed = true;
    else if (m_text[i] != '\0')  // appending a NUL character adds nothing
      kept.push_back(m_text[i]);
  }
  if (!removed) return false;
  AssignText(kept.c_str(), static_cast<int>(kept.size()));
  return true;
}

bool CQbString::RemoveSpace() {
  if (IsEmpty()) return false;
  // True even when neither call removed anything.
  Remove(' ');
  Remove('\t');
  return true;
}

void CQbString::ToLower() {
  for (int i = 0; i < m_length; ++i)
    if (m_text[i] >= 'A' && m_text[i] <= 'Z') m_text[i] = static_cast<char>(m_text[i] + 32);
}

void CQbString::ToUpper() {
  for (int i = 0; i < m_length; ++i)
    if (m_text[i] >= 'a' && m_text[i] <= 'z') m_text[i] = static_cast<char>(m_text[i] - 32);
}

bool CQbString::IsLegalIndex(int pos) const { return pos >= 0 && pos < m_length; }

void CQbString::AssignText(const char* text, int newLength) {
  // copied stops at the first NUL within newLength characters.
  const size_t copied = strnlen(text, static_cast<size_t>(newLength));
  if (m_text != nullptr && m_capacity >= newLength + 1) {
    // text may lie inside this buffer (a tail of our own text), hence memmove.
    std::memmove(m_text, text, copied);
  } else {
    char* fresh = new char[static_cast<size_t>(newLength) + 1];
    std::memcpy(fresh, text, copied);
    delete[] m_text;
    m_text = fresh;
    m_capacity = newLength + 1;
  }
  // Positions up to the recorded length stay readable even when the source ended early.
  std::memset(m_text + copied, 0, static_cast<size_t>(newLength) + 1 - copied);
  m_length = newLength;
}

void CQbString::TakeBuffer(char* text, int length, int capacity) {
  // Takes ownership of text, which must come from new[]; the old buffer is freed first.
  delete[] m_text;
  m_text = text;
  m_length = length;
  m_capacity = capacity;
}

CQbString operator+(const CQbString& a, const CQbString& b) {
  CQbString joined;
  joined.Strcat(a.c_str(), b.c_str());
  // Strcat leaves the joined text in joined, and the caller gets a copy built from it.
  return CQbString(joined);
}

CQbString operator+(const CQbString& a, const char* b) {
  CQbString joined;
  joined.Strcat(a.c_str(), b != nullptr ? b : "");
  return CQbString(joined);
}

CQbString operator+(const char* a, const CQbString& b) {
  CQbString joined;
  joined.Strcat(a != nullptr ? a : "", b.c_str());
  return CQbString(joined);
}
