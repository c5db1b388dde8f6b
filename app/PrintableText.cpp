/*
 * Makes any bytes fit for a terminal or log. Printable ASCII passes unchanged, while ASCII
 * controls and DEL are escaped and a backslash is doubled, so that every \x in the output came
 * from an escape. Bytes from 0x80 up are decoded by Utf8Length. A valid character is copied unless
 * it is a hidden control, and a byte that starts no valid character is escaped alone, so decoding
 * resumes at the next byte.
 */
#include "PrintableText.h"

#include <cstdio>

namespace {

/// The length of the valid UTF-8 character at `text[i]` (lead byte 0x80 and above), or 0.
std::size_t Utf8Length(std::string_view text, std::size_t i, char32_t& code) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  // C0 and C1 only start overlong two-byte forms, and F5 and up exceed U+10FFFF, so they are not
  // accepted as lead bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3Fu);
  }
  // Overlong forms, surrogates and values beyond Unicode are no characters.
  static constexpr char32_t kLowest[] = {0, 0, 0x80, 0x800, 0x10000};
  // For example, E0 80 80 decodes to 0, below the three-byte minimum 0x800, and ED A0 80 gives the
  // surrogate 0xD800; both are rejected.
  if (code < kLowest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

void AppendEscaped(std::string& out, unsigned char byte) {
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
  out += escaped;
}

}  // namespace

bool IsHiddenControl(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

std::string PrintableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (byte < 0x20 || byte == 0x7F)
        AppendEscaped(out, byte);
      else if (byte == '\\')
        out += "\\\\";
      else
        out += static_cast<char>(byte);
      ++i;
      continue;
    }
    char32_t code = 0;
    const std::size_t length = Utf8Length(text, i, code);
    if (length == 0 || IsHiddenControl(code)) {
      // A hidden control is escaped byte by byte, as is a byte of no character.
      const std::size_t bytes = length == 0 ? 1 : length;
      for (std::size_t k = 0; k < bytes; ++k)
        AppendEscaped(out, static_cast<unsigned char>(text[i + k]));
      i += bytes;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}
