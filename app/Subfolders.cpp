#include "Subfolders.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

namespace {

constexpr std::array<const char*, 4> kNames = {"none", "year/day", "day", "year/month"};

/// Appends the last `digits` decimal digits of `value` (not negative), zeros in front.
void AppendDigits(std::string& text, long long value, int digits) {
  char buffer[8];
  for (int i = digits - 1; i >= 0; --i, value /= 10)
    buffer[i] = static_cast<char>('0' + value % 10);
  text.append(buffer, static_cast<std::size_t>(digits));
}

/// Appends `year` with at least four digits, as "%04lld" writes it.
void AppendYear(std::string& text, long long year) {
  if (year >= 0 && year <= 9999) {
    AppendDigits(text, year, 4);
    return;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04lld", year);
  text += buffer;
}

}  // namespace

std::optional<Subfolders> SubfoldersNamed(std::string_view text) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (text == kNames[i]) return static_cast<Subfolders>(i);
  return std::nullopt;
}

const char* SubfoldersName(Subfolders layout) { return kNames[static_cast<std::size_t>(layout)]; }

std::string DatedSubfolder(Subfolders layout, std::int64_t time, SameDay* sameDay) {
  if (sameDay != nullptr) *sameDay = {time, time + 1};
  if (layout == Subfolders::kNone || time == 0) return {};
  const std::time_t seconds = static_cast<std::time_t>(time);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) return {};
  if (sameDay != nullptr) {
    // The day started about this long ago by the clock; a summer-time change that day
    // moves its start and end by at most an hour, so an hour inside either is the same day.
    const std::int64_t start = time - (local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec);
    sameDay->from = std::min(time, start + 3600);
    sameDay->to = std::max(time + 1, start + 23 * 3600);
  }
  const long long year = 1900LL + local.tm_year;
  const int month = local.tm_mon + 1;
  // Worked out for every day of a walk's pictures: written digit by digit.
  std::string text;
  if (layout != Subfolders::kDay) {
    AppendYear(text, year);
    text += '/';
  }
  if (layout == Subfolders::kYearMonth) {
    AppendDigits(text, month, 2);
  } else {
    AppendYear(text, year);
    text += '-';
    AppendDigits(text, month, 2);
    text += '-';
    AppendDigits(text, local.tm_mday, 2);
  }
  text += '/';
  return text;
}
