#pragma once

#include "ProgressReceiver.h"

#include <chrono>
#include <cstdio>
#include <string>

class CCameraSession;

/// How the command line shows a transfer. On a terminal: one progress line ("37 of 500,
/// 12.1 MB/s, about 2 min left") drawn again in place, at most ten times a second.
/// Otherwise: one line per item ("IMG_0001.JPG: copied", "... already there", "... renamed
/// to NAME", "... failed: CAUSE"), with no control characters. Quiet: nothing.
class CCommandProgress : public CProgressReceiver {
public:
  enum class Style { kTerminalLine, kItemLines, kQuiet };

  /// Writes to `out`. Whenever it is shown the walk, it asks `session` (may be null) to stop
  /// once a stop signal came (CStopSignals), also one that came before the walk began.
  CCommandProgress(std::FILE* out, Style style, CCameraSession* session);

  void ShowProgress(const WalkProgress& progress) override;
  void ItemSettled(const ItemOutcome& outcome) override;
  /// Takes the progress line off the terminal, before the closing message.
  void Finish();

private:
  std::FILE* m_out;
  Style m_style;
  CCameraSession* m_session;
  std::string m_shown;  // the line on the terminal now
  std::chrono::steady_clock::time_point m_drawn{};
};
