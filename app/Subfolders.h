#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

/// How a transfer sorts the pictures into subfolders of the chosen folder by the day they
/// were taken.
enum class Subfolders {
  kNone,       ///< everything into the chosen folder itself
  kYearDay,    ///< "2026/2026-12-16/"
  kDay,        ///< "2026-12-16/"
  kYearMonth,  ///< "2026/12/"
};

/// The layout named `text` as the settings store and the command line name it ("none",
/// "year/day", "day", "year/month"); nothing for any other text.
std::optional<Subfolders> SubfoldersNamed(std::string_view text);
/// The name of `layout`, as SubfoldersNamed reads it.
const char* SubfoldersName(Subfolders layout);

/// Seconds since 1970 that surely share one local day, whatever summer time does.
struct SameDay {
  std::int64_t from = 0;  ///< the first
  std::int64_t to = 0;    ///< past the last
  bool Holds(std::int64_t time) const { return time >= from && time < to; }
};

/// The subfolder of the chosen folder that a picture taken at `time` (seconds since 1970
/// UTC, as the camera lists it) goes into, in local time and ending with '/': only digits,
/// '-' and '/', never any of the camera's text. "" with kNone, and for a time the camera
/// does not know (0) or that has no local date. `sameDay` (may be null) gets times around
/// `time` that have the same subfolder, for a walk over many pictures of one day.
std::string DatedSubfolder(Subfolders layout, std::int64_t time, SameDay* sameDay = nullptr);
