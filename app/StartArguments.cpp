/*
 * Picks the location to open out of the command line, skipping options and the values of Qt's own
 * options, so that `-platform xcb` never makes "xcb" the location.
 */
#include "StartArguments.h"

#include "InstanceChannel.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace {

/// Qt's options that take the next argument as their value.
constexpr std::string_view kQtValueOptions[] = {"-platform",      "-platformpluginpath",
                                                "-platformtheme", "-plugin",
                                                "-style",         "-stylesheet",
                                                "-session",       "-display",
                                                "-geometry",      "-title",
                                                "-name",          "-qwindowgeometry",
                                                "-qwindowicon",   "-qwindowtitle",
                                                "-qmljsdebugger"};

bool TakesValue(std::string_view option) {
  // Qt reads "--platform" as "-platform".
  if (option.starts_with("--")) option.remove_prefix(1);
  return std::find(std::begin(kQtValueOptions), std::end(kQtValueOptions), option) !=
         std::end(kQtValueOptions);
}

}  // namespace

StartArguments StartArguments::Read(int argc, const char* const* argv) {
  StartArguments start;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (options && argument == "--") {
      options = false;
      continue;
    }
    if (options && argument.starts_with('-')) {
      // The option's value is skipped too: with `-platform offscreen /media/card`, i moves from 1
      // to 2 here and to 3 at the loop's step, reaching the card.
      if (TakesValue(argument)) ++i;
      continue;
    }
    // Only the first argument that is not an option is looked at; when it is not plain, there is
    // no location at all.
    if (CInstanceChannel::IsPlainLocation(argument)) start.location = argument;
    break;
  }
  return start;
}
