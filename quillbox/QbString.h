#pragma once

#include "QbExport.h"

/// An owned, growable, NUL-terminated string of 8-bit characters with value semantics.
///
/// The recorded length is the number of characters before the first NUL after every
/// operation but two: SetAt writing a NUL inside the text, and operator=('\0'), which gives
/// length 1 over an empty text. Positional operations (GetAt, SetAt, SetLength, Find(char),
/// Replace(char, char), Remove, Mid) work on the recorded length.
///
/// Buffers: an assignment reuses the buffer when it is large enough and otherwise allocates
/// exactly the new length + 1 bytes (it never shrinks); appending always allocates exactly the
/// combined length + 1 bytes; Empty always allocates a fresh one-byte buffer. Two strings
/// never share a buffer. Nothing throws.
class QB_API CQbString {
public:
  /// The empty string: length 0, c_str() points to a NUL.
  CQbString();
  /// Copy of s; a null pointer gives the empty string.
  CQbString(const char* s);
  /// Deep copy of the text up to its first NUL; the recorded length is taken over.
  CQbString(const CQbString& other);
  virtual ~CQbString();

  /// The one-character string c (length 1, also for the NUL character).
  const CQbString& operator=(char c);
  /// Copy of s; a null pointer gives the empty string. s may point into this string.
  const CQbString& operator=(const char* s);
  /// Copy of other's text; the recorded length is taken over. Self-assignment changes nothing.
  const CQbString& operator=(const CQbString& other);
  /// The decimal text of n.
  const CQbString& operator=(int n);

  /// Appends other; appending a string to itself doubles its text.
  const CQbString& operator+=(const CQbString& other);
  /// Appends s (null appends nothing); s may be this string's own text.
  const CQbString& operator+=(const char* s);
  /// Appends c; the NUL character appends nothing.
  const CQbString& operator+=(char c);

  /// The string becomes a followed by b; nothing happens when either is null.
  void Strcat(const char* a, const char* b);
  /// The string becomes the empty string in a fresh one-byte buffer.
  void Empty();
  /// printf-style formatting into the string (format must not be null). Returns the new
  /// length, or -1 (text unchanged) when no scratch buffer can be had or the output cannot be
  /// formatted.
  int Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

  int GetLength() const;
  bool IsEmpty() const;
  /// The text; never null. Valid until the string next changes.
  const char* c_str() const;
  operator const char*() const;

  /// The character at pos, or the NUL character when pos is not below the length.
  char GetAt(int pos) const;
  char operator[](int pos) const;
  /// Writes c at pos without measuring the length again; false when pos is illegal.
  bool SetAt(int pos, char c);
  /// Cuts the text to n characters; false unless 0 <= n < length.
  bool SetLength(int n);

  /// First position of c below the length, or -1.
  int Find(char c) const;
  /// First position where s starts, or -1; the empty pattern is found at 0.
  int Find(const char* s) const;
  int Find(const CQbString& s) const;

  /// The string becomes its tail from pos; false (no change) when pos is illegal.
  bool Mid(int pos);
  /// Replaces every from by to below the length; returns the number replaced.
  int Replace(char from, char to);
  /// Replaces every occurrence of from by to, left to right; the search resumes after the
  /// inserted text, so inserted text is never replaced again. Returns the number replaced;
  /// 0 and no change for an empty string, a null argument or an empty from.
  int Replace(const char* from, const char* to);
  /// Removes every c; true when at least one was removed.
  bool Remove(char c);
  /// Removes every blank and tab anywhere in the text; false only for an empty string.
  bool RemoveSpace();
  /// Change the case of ASCII letters only; every other byte stays.
  void ToLower();
  void ToUpper();

private:
  bool IsLegalIndex(int pos) const;
  /// Assignment rule: reuse the buffer when it holds newLength + 1 bytes, else allocate
  /// exactly that. Copies text (up to newLength characters, stopping at a NUL) and zero-fills
  /// the rest, then records newLength.
  void AssignText(const char* text, int newLength);
  void TakeBuffer(char* text, int length, int capacity);

  int m_length;
  int m_capacity;
  char* m_text;
};

/// New strings holding a followed by b; neither operand changes.
QB_API CQbString operator+(const CQbString& a, const CQbString& b);
QB_API CQbString operator+(const CQbString& a, const char* b);
QB_API CQbString operator+(const char* a, const CQbString& b);
