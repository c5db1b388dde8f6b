#pragma once

#include "QbExport.h"

/// The current local date and time. Every call reads the clock afresh, so two calls in a
/// row can straddle a change of second, minute, hour, day, month or year.
class QB_API CQbDate {
public:
  CQbDate();
  CQbDate(const CQbDate& other);
  CQbDate& operator=(const CQbDate& other);
  virtual ~CQbDate();

  /// The year, for example 2004.
  static int GetCurrentYear();
  /// 1 to 12.
  static int GetCurrentMonth();
  /// 1 to 31.
  static int GetCurrentDay();
  /// 0 to 23.
  static int GetCurrentHour();
  /// 0 to 59.
  static int GetCurrentMinute();
  /// 0 to 59.
  static int GetCurrentSecond();
};
