#pragma once

#include <cstdint>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace registry {

/// One prepared SQLite statement, finalised on destruction. Every piece of outside text
/// reaches SQL only through Bind, never through the statement's text.
class CSqliteStatement {
public:
  CSqliteStatement(sqlite3* db, const char* sql);
  ~CSqliteStatement();
  CSqliteStatement(const CSqliteStatement&) = delete;
  CSqliteStatement& operator=(const CSqliteStatement&) = delete;

  /// False when the statement could not be prepared (corrupt store, for instance).
  bool IsValid() const { return statement_ != nullptr; }

  /// Parameters are numbered from 1. Bound texts and blobs are copied.
  CSqliteStatement& Bind(int index, std::int64_t value);
  CSqliteStatement& Bind(int index, std::string_view text);
  CSqliteStatement& BindBlob(int index, const void* data, std::size_t size);

  /// Runs one step: true while a row is available; Failed() tells a finished run from an error.
  bool Step();
  /// Runs the statement to its end; true on success.
  bool Run();
  bool Failed() const { return failed_; }

  std::int64_t ColumnInt(int column) const;
  std::string_view ColumnText(int column) const;
  /// Points into the statement's row; valid until the next step.
  const void* ColumnBlob(int column) const;
  std::size_t ColumnBytes(int column) const;

private:
  sqlite3_stmt* statement_ = nullptr;
  bool failed_ = false;
};

}  // namespace registry
