#pragma once

#include <string>
#include <string_view>

/// `text` as it may go to a terminal or a log: valid UTF-8 without control characters.
/// Each byte that is a control (C0, DEL), a C1 or direction control's byte, or no part of
/// valid UTF-8 is written as "\xNN", and a backslash as "\\", so that a camera's or a
/// file's name, which may hold any bytes, can neither move the cursor, end a line, split a
/// tab-separated field nor pass for another name.
std::string PrintableText(std::string_view text);

/// Whether `c` changes how a text looks without showing itself: the C1 controls and the
/// direction controls, which make "rlo<U+202E>gpj.exe" show as "rloexe.jpg".
bool IsHiddenControl(char32_t c);
