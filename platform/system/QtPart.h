#pragma once

#include <string>

namespace qbsys {

struct DisplayMode;

// The queries that need Qt live in a part loaded on first use, so programs that never ask
// them never load Qt.

/// The queries the part offers.
struct QtPart {
  /// Reads the primary screen's mode through the running Qt GUI application. False, mode
  /// untouched, when there is no QGuiApplication or no primary screen.
  bool (*queryPrimaryScreen)(DisplayMode* mode);
  /// The user's pictures folder as Qt's standard paths know it (the XDG user-dirs file, else
  /// ~/Pictures), without a trailing '/'.
  std::string (*picturesFolder)();
};

/// The part's file, in the private folder.
inline constexpr char kQtPartFile[] = "qbsystem-qt.so";
/// The part's one function, which returns its table (valid for the rest of the process).
inline constexpr char kQtPartEntry[] = "qbsys_qt_part";

/// The loaded part's table. Null when the part is missing or broken (said once on standard
/// error); callers then give their failure result.
const QtPart* LoadQtPart();

}  // namespace qbsys

extern "C" const qbsys::QtPart* qbsys_qt_part();
