#include "LocalTime.h"
#include "Quillbox.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

// Each field is read between two readings of the C library's local time; unless the clock
// moved on to another second in between, all three must agree. A few retries make a
// straddled second harmless.
TEST(QbDate, FieldsAgreeWithTheLocalTimeReadAroundTheCall) {
  struct Field {
    const char* name;
    int (*get)();
    int (*expected)(const std::tm&);
    int low, high;
  };
  const Field fields[] = {
      {"year", CQbDate::GetCurrentYear, [](const std::tm& t) { return t.tm_year + 1900; }, 2000,
       9999},
      {"month", CQbDate::GetCurrentMonth, [](const std::tm& t) { return t.tm_mon + 1; }, 1, 12},
      {"day", CQbDate::GetCurrentDay, [](const std::tm& t) { return t.tm_mday; }, 1, 31},
      {"hour", CQbDate::GetCurrentHour, [](const std::tm& t) { return t.tm_hour; }, 0, 23},
      {"minute", CQbDate::GetCurrentMinute, [](const std::tm& t) { return t.tm_min; }, 0, 59},
      {"second", CQbDate::GetCurrentSecond, [](const std::tm& t) { return t.tm_sec; }, 0, 59},
  };
  for (const Field& field : fields) {
    SCOPED_TRACE(field.name);
    bool agreed = false;
    for (int attempt = 0; attempt < 5 && !agreed; ++attempt) {
      const std::tm before = LocalNow();
      const int value = field.get();
      const std::tm after = LocalNow();
      EXPECT_GE(value, field.low);
      EXPECT_LE(value, field.high);
      if (field.expected(before) != field.expected(after)) continue;
      EXPECT_EQ(value, field.expected(before));
      agreed = true;
    }
    EXPECT_TRUE(agreed);
  }
}

// Reading UTC by mistake would pass the test above on a machine kept in UTC.
TEST(QbDate, ReadsTheLocalTimeZone) {
  int difference = -1;
  {
    ScopedEnv zone("TZ", "UTC0");
    for (int attempt = 0; attempt < 5 && difference < 0; ++attempt) {
      const std::time_t start = std::time(nullptr);
      zone.Set("UTC0");
      tzset();
      const int utcHour = CQbDate::GetCurrentHour();
      zone.Set("EAST-12");  // twelve hours ahead of UTC
      tzset();
      const int eastHour = CQbDate::GetCurrentHour();
      // Both readings must fall into the same hour for the difference to mean something.
      if (start / 3600 == std::time(nullptr) / 3600) difference = (eastHour - utcHour + 24) % 24;
    }
  }
  tzset();  // the zone from before again
  EXPECT_EQ(difference, 12);
}
