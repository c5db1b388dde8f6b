/*
 * Parses a command-line text once into an owned buffer. Parse copies the text, then turns every
 * separator and quote into a NUL, so each argument is one non-empty run of the buffer. GetArg
 * finds the index-th run by scanning from the start. Copies duplicate the buffer.
 */
#include "QbCmdLine.h"

#include <climits>
#include <cstring>
#include <new>

namespace {

const char kEmptyText[] = "";

}  // namespace

CQbCmdLine::CQbCmdLine() = default;

CQbCmdLine::CQbCmdLine(const CQbCmdLine& other) { CopyFrom(other); }

CQbCmdLine& CQbCmdLine::operator=(const CQbCmdLine& other) {
  if (this != &other) {
    Release();
    CopyFrom(other);
  }
  return *this;
}

CQbCmdLine::~CQbCmdLine() { Release(); }

void CQbCmdLine::Release() {
  delete[] m_buffer;
  m_buffer = nullptr;
  m_bufferSize = 0;
  m_argCount = 0;
}

void CQbCmdLine::CopyFrom(const CQbCmdLine& other) {
  if (other.m_buffer == nullptr) return;
  // If allocation fails, the copy stays empty; Release or default members have already zeroed the
  // fields.
  m_buffer = new (std::nothrow) char[static_cast<size_t>(other.m_bufferSize)];
  if (m_buffer == nullptr) return;  // the copy stays empty
  std::memcpy(m_buffer, other.m_buffer, static_cast<size_t>(other.m_bufferSize));
  m_bufferSize = other.m_bufferSize;
  m_argCount = other.m_argCount;
}

bool CQbCmdLine::Parse(const char* text) {
  Release();
  if (text == nullptr) return false;
  // An empty text succeeds with no buffer and a count of 0.
  if (text[0] == '\0') return true;
  const size_t length = std::strlen(text);
  // The size is kept as an int; a longer text cannot be held.
  if (length >= static_cast<size_t>(INT_MAX)) return false;
  m_buffer = new (std::nothrow) char[length + 1];
  if (m_buffer == nullptr) return false;
  std::memcpy(m_buffer, text, length + 1);
  m_bufferSize = static_cast<int>(length + 1);

  // Example: a "b c"d becomes a, NUL, NUL, b c, NUL, d, which gives the arguments a, "b c" and d.
  bool quoted = false;
  for (size_t i = 0; i < length; ++i) {
    char& byte = m_buffer[i];
    if (byte == '"') {
      quoted = !quoted;
      byte = '\0';
    } else if ((byte == ' ' || byte == '\t') && !quoted) {
      byte = '\0';
    }
  }

  // Counts each non-NUL byte that starts the buffer or follows a NUL.
  for (size_t i = 0; i < length; ++i)
    if (m_buffer[i] != '\0' && (i == 0 || m_buffer[i - 1] == '\0')) ++m_argCount;

  if (m_argCount > 0) return true;
  // With no argument found, no buffer is kept and the call fails.
  Release();
  return false;
}

int CQbCmdLine::GetArgCount() const { return m_argCount; }

const char* CQbCmdLine::GetArg(int index) const {
  if (index < 0 || index >= m_argCount) return kEmptyText;
  int piece = -1;
  // Scans the whole buffer on each call, so a lookup costs time in proportion to the text's
  // length.
  for (int i = 0; i < m_bufferSize; ++i) {
    if (m_buffer[i] != '\0' && (i == 0 || m_buffer[i - 1] == '\0') && ++piece == index)
      return m_buffer + i;
  }
  return kEmptyText;
}

const char* CQbCmdLine::operator[](int index) const { return GetArg(index); }
