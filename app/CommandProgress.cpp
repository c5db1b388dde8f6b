/*
 * Receives the walk's progress for the command line. Each progress call turns a received signal
 * into a stop request. By style, it then either redraws one terminal line or prints one line per
 * settled item; the quiet style prints neither.
 */
#include "CommandProgress.h"

#include "CameraSession.h"
#include "PrintableText.h"
#include "StopSignals.h"

namespace {

// The terminal line is redrawn at most this often.
constexpr std::chrono::milliseconds kRedrawInterval{100};

/// "copied", "already there", "renamed to NAME", "failed: CAUSE".
std::string OutcomeText(const ItemOutcome& outcome) {
  switch (outcome.kind) {
    case ItemOutcome::Kind::kCopied:
      return "copied";
    case ItemOutcome::Kind::kRenamed:
      return "renamed to " + PrintableText(outcome.copyName);
    case ItemOutcome::Kind::kAlreadyThere:
      return "already there";
    case ItemOutcome::Kind::kFailed:
      break;
  }
  // kFailed falls through to here, as does any kind the switch does not name.
  return "failed: " + FailureText(outcome.failure);
}

}  // namespace

CCommandProgress::CCommandProgress(std::FILE* out, Style style, CCameraSession* session)
    : m_out(out), m_style(style), m_session(session) {}

void CCommandProgress::ShowProgress(const WalkProgress& progress) {
  // Checked before the style test, so even quiet runs stop on a signal.
  if (m_session != nullptr && CStopSignals::Received()) m_session->RequestStop();
  if (m_style != Style::kTerminalLine) return;
  const std::string line = ProgressLine(progress);
  const auto now = std::chrono::steady_clock::now();
  // Unchanged text is skipped, and new text is throttled to the interval. The first line, drawn
  // while m_shown is empty, is never held back.
  if (line == m_shown || (now - m_drawn < kRedrawInterval && !m_shown.empty())) return;
  // Back to the line's start, the new text, the rest of the old one cleared.
  std::fprintf(m_out, "\r%s\033[K", line.c_str());
  std::fflush(m_out);
  m_shown = line;
  m_drawn = now;
}

void CCommandProgress::ItemSettled(const ItemOutcome& outcome) {
  if (m_style != Style::kItemLines) return;
  // An item with no camera name still gets a line.
  const std::string name = outcome.cameraName.empty() ? "(an item the camera cannot describe)"
                                                      : PrintableText(outcome.cameraName);
  std::fprintf(m_out, "%s: %s\n", name.c_str(), OutcomeText(outcome).c_str());
}

void CCommandProgress::Finish() {
  // Only a drawn terminal line is cleared, so item-line and quiet output are left untouched.
  if (m_shown.empty()) return;
  std::fprintf(m_out, "\r\033[K");
  std::fflush(m_out);
  m_shown.clear();
}
