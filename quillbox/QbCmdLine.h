#pragma once

#include "QbExport.h"

/// Splits a command-line text into arguments at spaces and tabs. Double quotes group words
/// with their spaces and tabs and are removed; a quote also ends the word before it, and an
/// unclosed quote groups to the end. There is no escape character.
/// The object owns a copy of the parsed text; copies get their own copy.
class QB_API CQbCmdLine {
public:
  CQbCmdLine();
  CQbCmdLine(const CQbCmdLine& other);
  CQbCmdLine& operator=(const CQbCmdLine& other);
  virtual ~CQbCmdLine();

  /// Discards the previous result and parses text. True when at least one argument was
  /// found, and for an empty text (no arguments); false for null and for a text of only
  /// separators and quotes (no arguments either).
  bool Parse(const char* text);
  /// Number of arguments found by the last Parse.
  int GetArgCount() const;
  /// Argument index (0-based), valid until the next Parse or the object's end. An index
  /// outside 0 to count - 1 gives an empty text, never null.
  const char* GetArg(int index) const;
  /// Same as GetArg.
  const char* operator[](int index) const;

private:
  void Release();
  void CopyFrom(const CQbCmdLine& other);

  int m_argCount = 0;
  /// Bytes in m_buffer, terminator included; 0 when there is none.
  int m_bufferSize = 0;
  /// The parsed text with every separator and quote made a NUL: the arguments are its
  /// non-empty pieces.
  char* m_buffer = nullptr;
};
