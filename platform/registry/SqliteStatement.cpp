/*
 * Wraps one prepared SQLite statement so callers can chain binds and then step without checking
 * each call. Any failure in preparing, binding or stepping is kept in failed_, and from then on
 * Step returns false without running SQL. Run steps to the end and drops rows, and Failed tells a
 * finished query from an error.
 */
#include "SqliteStatement.h"

#include <sqlite3.h>

namespace registry {

CSqliteStatement::CSqliteStatement(sqlite3* db, const char* sql) {
  // On failure the handle is finalised and then cleared. This leaves IsValid false and makes every
  // later Bind and Step do nothing.
  if (sqlite3_prepare_v2(db, sql, -1, &statement_, nullptr) != SQLITE_OK) {
    sqlite3_finalize(statement_);
    statement_ = nullptr;
    failed_ = true;
  }
}

CSqliteStatement::~CSqliteStatement() { sqlite3_finalize(statement_); }

CSqliteStatement& CSqliteStatement::Bind(int index, std::int64_t value) {
  if (statement_ != nullptr && sqlite3_bind_int64(statement_, index, value) != SQLITE_OK)
    failed_ = true;
  return *this;
}

CSqliteStatement& CSqliteStatement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive this call.
  if (statement_ != nullptr && sqlite3_bind_text64(statement_, index, text.data(), text.size(),
                                                   SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
    failed_ = true;
  return *this;
}

CSqliteStatement& CSqliteStatement::BindBlob(int index, const void* data, std::size_t size) {
  if (statement_ == nullptr) return *this;
  // A zero-length blob must still be a blob, not NULL: bind an explicit empty one.
  const int rc = size == 0 ? sqlite3_bind_zeroblob(statement_, index, 0)
                           : sqlite3_bind_blob64(statement_, index, data, size, SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) failed_ = true;
  return *this;
}

bool CSqliteStatement::Step() {
  if (statement_ == nullptr || failed_) return false;
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) return true;
  // SQLITE_DONE is a normal end. Any other code, SQLITE_BUSY for instance, leaves the statement
  // failed for good.
  if (rc != SQLITE_DONE) failed_ = true;
  return false;
}

bool CSqliteStatement::Run() {
  while (Step()) {
  }
  return !failed_;
}

std::int64_t CSqliteStatement::ColumnInt(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::string_view CSqliteStatement::ColumnText(int column) const {
  const unsigned char* text = sqlite3_column_text(statement_, column);
  // A NULL column gives an empty view. Otherwise the view points into the current row and lasts
  // only until the next step.
  if (text == nullptr) return {};
  return {reinterpret_cast<const char*>(text),
          static_cast<std::size_t>(sqlite3_column_bytes(statement_, column))};
}

const void* CSqliteStatement::ColumnBlob(int column) const {
  return sqlite3_column_blob(statement_, column);
}

std::size_t CSqliteStatement::ColumnBytes(int column) const {
  return static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
}

}  // namespace registry
