#pragma once

#include <cstddef>
#include <string_view>

namespace fileio {

/// The length of the longest start of `text` that has at most `limit` bytes and does not
/// end inside a UTF-8 character, so a text cut to fit a fixed field stays valid UTF-8 (as
/// far as it was). All of `text` when it fits.
std::size_t Utf8CutLength(std::string_view text, std::size_t limit);

}  // namespace fileio
