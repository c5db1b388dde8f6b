/*
 * Checks that StartArguments::Read takes as location the first argument after the program name
 * that is neither an option nor an option's value.
 */
#include "StartArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(StartArguments, TheLocationIsTheFirstArgumentThatIsNotAnOptionOrAnOptionsValue) {
  struct Case {
    std::vector<const char*> arguments;
    const char* location;
  };
  // '--' ends the options, so '-card' is a location; an argument ending in a newline gives no
  // location.
  const Case cases[] = {
      {{}, ""},
      {{"/media/me/CARD"}, "/media/me/CARD"},
      {{"file:///media/me/A", "file:///media/me/B"}, "file:///media/me/A"},
      {{"-platform", "offscreen", "gphoto2://[usb:001,004]/"}, "gphoto2://[usb:001,004]/"},
      {{"--style", "Fusion", "-reverse", "/media/me/CARD"}, "/media/me/CARD"},
      {{"--", "-card"}, "-card"},
      {{"-platform", "offscreen"}, ""},
      {{"/media/me/CARD\n"}, ""},
  };
  for (const Case& c : cases) {
    // The program name goes first, as in a real argv.
    std::vector<const char*> argv{"pixferry"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    std::string trace;
    for (const char* argument : argv) trace.append(argument).append(" ");
    SCOPED_TRACE(trace);
    EXPECT_EQ(StartArguments::Read(static_cast<int>(argv.size()), argv.data()).location,
              c.location);
  }
}

}  // namespace
