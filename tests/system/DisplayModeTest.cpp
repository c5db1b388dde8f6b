#include "system/DisplayMode.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>

// One test, because the application object it creates lives for the rest of the process.
TEST(DisplayModeQuery, NeedsAGuiApplicationAndThenReadsThePrimaryScreen) {
  static int argc = 1;
  static char name[] = "qbsystem_tests";
  static char* argv[] = {name, nullptr};
  qbsys::DisplayMode mode{-7, -7, -7, -7};
  if (QCoreApplication::instance() == nullptr) {
    EXPECT_FALSE(qbsys::QueryDisplayMode(&mode));
    EXPECT_EQ(mode.bitsPerPixel, -7);
    {
      QCoreApplication plain(argc, argv);
      EXPECT_FALSE(qbsys::QueryDisplayMode(&mode));
    }
    new QGuiApplication(argc, argv);  // lives for the rest of the process
  }
  ASSERT_TRUE(qbsys::QueryDisplayMode(&mode));
  EXPECT_GT(mode.bitsPerPixel, 0);
  EXPECT_GT(mode.width, 0);
  EXPECT_GT(mode.height, 0);
  EXPECT_GE(mode.refreshHz, 0);
  EXPECT_FALSE(qbsys::QueryDisplayMode(nullptr));
}
