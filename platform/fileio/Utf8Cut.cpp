#include "fileio/Utf8Cut.h"

namespace fileio {

std::size_t Utf8CutLength(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t length = limit;
  // A continuation byte (10xxxxxx) right after the cut means the cut splits a character.
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return length;
}

}  // namespace fileio
