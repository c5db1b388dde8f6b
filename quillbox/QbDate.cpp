/*
 * Reads the local wall clock, with each getter converting one field of the broken-down time to a
 * human range.
 */
#include "QbDate.h"

#include <ctime>

namespace {

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // Uses the POSIX reentrant form, which fills the caller's struct instead of a shared one.
  localtime_r(&now, &local);
  return local;
}

}  // namespace

CQbDate::CQbDate() = default;
CQbDate::CQbDate(const CQbDate&) = default;
CQbDate& CQbDate::operator=(const CQbDate&) = default;
CQbDate::~CQbDate() = default;

int CQbDate::GetCurrentYear() { return LocalNow().tm_year + 1900; }
int CQbDate::GetCurrentMonth() { return LocalNow().tm_mon + 1; }
int CQbDate::GetCurrentDay() { return LocalNow().tm_mday; }
int CQbDate::GetCurrentHour() { return LocalNow().tm_hour; }
int CQbDate::GetCurrentMinute() { return LocalNow().tm_min; }
int CQbDate::GetCurrentSecond() { return LocalNow().tm_sec; }
