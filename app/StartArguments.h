#pragma once

#include <string>

/// What the program was started with, read before anything touches the window system, so
/// that a start that only hands its location to a running window needs no display.
struct StartArguments {
  /// The camera or memory card to select: a path or a file: or gphoto2: URI, as the
  /// desktop passes it (`Exec=pixferry %U`); "" for none.
  std::string location;

  /// Reads `argv`. The location is the first argument that is not an option (nor the value
  /// of one of Qt's own options, such as `-platform NAME`, which stay Qt's); after "--"
  /// every argument counts. One with control characters is left out.
  static StartArguments Read(int argc, const char* const* argv);
};
