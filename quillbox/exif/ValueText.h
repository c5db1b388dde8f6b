#pragma once

#include <span>

namespace quillbox::exif {

/// One row of a table that names the numbers a field may hold.
struct ValueText {
  int value;
  const char* text;
};

/// The text of `value` in `table`, or the empty text when the table does not name it.
inline const char* TextOf(int value, std::span<const ValueText> table) {
  for (const ValueText& row : table)
    if (row.value == value) return row.text;
  return "";
}

}  // namespace quillbox::exif
