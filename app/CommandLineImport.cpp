/*
 * Runs the window-less --list and --transfer over one CCameraSession, writing results to one
 * stream and problems to the other, and turns each outcome into one of the class's exit statuses.
 * Run sends kList to List and any other action to Transfer, and both start with Connect. List
 * opens each camera in turn and prints one tab-separated line for it, with "-" for any figure it
 * could not get. Transfer picks exactly one camera and settles and checks the folder. It then has
 * ProcessImages copy, and erase if asked, while CCommandProgress shows the walk and CStopSignals
 * turns SIGINT or SIGTERM into a stop request. The transfer and erase results decide what is
 * printed and which status is returned.
 */
#include "CommandLineImport.h"

#include "CameraSession.h"
#include "CommandProgress.h"
#include "GioDesktopMounts.h"
#include "PixferrySettings.h"
#include "PrintableText.h"
#include "StopSignals.h"
#include "system/SystemFolders.h"

#include "Quillbox.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Printed on standard output when the camera opened but nothing was copied, found already there,
// or failed.
constexpr const char* kNoImagesText = "No images available on your camera.";

/// Prints `text` line by line, each made printable, with `prefix` before each.
void PrintLines(std::FILE* to, std::string_view text, const char* prefix = "") {
  while (!text.empty()) {
    // find gives npos when no newline is left, so min clamps end to the text's end. For "a\nb":
    // end 1 prints "a" and drops two characters; then "b" gives end 1 and drops one. A trailing
    // newline prints no empty line.
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::fprintf(to, "%s%s\n", prefix, PrintableText(text.substr(0, end)).c_str());
    text.remove_prefix(std::min(end + 1, text.size()));
  }
}

/// Why the camera could not be opened, for standard error.
std::string OpenProblem(CDResult result) {
  // Only the low 16 bits are compared, so a result with higher bits set still matches its code. A
  // low half of CD_OK, meaning the open itself reported no error, is told as the camera having
  // gone.
  switch (result & 0xFFFFu) {
    case CD_ERR_DEVICE_BUSY:
      return "the camera is in use by another program";
    case CD_ERR_PERMISSION:
      return "you do not have permission to use the camera's USB device";
    case CD_ERR_DEVICE_NOT_FOUND:
    case CD_OK:
      return "the camera is no longer available";
    default:
      return "cannot open the camera: " + OpenFailureText(result & 0xFFFFu);
  }
}

/// A number for --list; "-" when the camera did not tell it.
std::string Figure(int value) { return value < 0 ? "-" : std::to_string(value); }

}  // namespace

CCommandLineImport::CCommandLineImport(std::FILE* out, std::FILE* err, bool outIsTerminal)
    : m_out(out), m_err(err), m_outIsTerminal(outIsTerminal) {
  // The session is given the desktop mounts at construction, before any Connect.
  m_session.SetDesktopMounts(&m_mounts);
}

CCommandLineImport::~CCommandLineImport() {
  // Only a connected session is disconnected, so a failed Connect or an open that dropped the
  // session leaves nothing to undo.
  if (m_session.IsConnected()) m_session.Disconnect();
}

bool CCommandLineImport::Connect() {
  if (m_session.Connect()) return true;
  std::fprintf(m_err, "pixferry: no camera found\n");
  return false;
}

int CCommandLineImport::Run(const CommandOptions& options) {
  // Any action other than kList goes to Transfer.
  return options.action == CommandAction::kList ? List() : Transfer(options);
}

int CCommandLineImport::List() {
  if (!Connect()) return kNoCamera;
  CCameraSession& session = m_session;  // one name for the walks below, as in Transfer
  const int count = session.GetDeviceCount();
  for (int index = 0; index < count; ++index) {
    // A camera that could not be opened disconnects the session; the next one is listed
    // afresh.
    if (!session.IsConnected() && !session.Connect()) break;
    session.SelectDevice(index);
    const std::string name = PrintableText(session.GetDeviceName(index));
    const std::string port = PrintableText(session.GetDevicePort(index));
    int images = -1;
    int freeKB = -1;
    int totalKB = -1;
    // The three flags that Transfer sets are all false here and there is no receiver, so only the
    // image count and the free and total KB are asked for.
    if (!session.ProcessImages(images, freeKB, totalKB, false, false, false, nullptr)) {
      std::fprintf(m_err, "pixferry: %s: %s\n", name.c_str(),
                   OpenProblem(session.GetLastOpenResult()).c_str());
      // A failed open may have filled some figures; all three are reset so the line shows "-" for
      // each.
      images = freeKB = totalKB = -1;
    }
    std::fprintf(m_out, "%s\t%s\t%s\t%s\t%s\n", name.c_str(), port.c_str(), Figure(images).c_str(),
                 Figure(freeKB).c_str(), Figure(totalKB).c_str());
  }
  // The status is 0 even when a camera could not be opened; such cameras are only reported on
  // standard error.
  return kAllInFolder;
}

int CCommandLineImport::Transfer(const CommandOptions& options) {
  // The stored settings are read, never written: the window's choices stay as they are.
  CPixferrySettings settings;
  CPixferrySettings::Values stored;
  // Unreadable settings only warn. The run goes on with whatever `stored` holds, and any field it
  // lacks falls back to the defaults chosen below.
  if (settings.Read(stored) == CPixferrySettings::State::Unreadable)
    std::fprintf(m_err, "pixferry: could not read the settings (%s); using the defaults\n",
                 settings.UnreadableReason());

  if (!Connect()) return kNoCamera;
  CCameraSession& session = m_session;

  const int count = session.GetDeviceCount();
  std::vector<int> chosen;
  // With no --camera, every camera is chosen; otherwise the name or port must match exactly. Two
  // cameras and no --camera gives two chosen, so both are listed and the status is kUsage.
  for (int index = 0; index < count; ++index)
    if (options.camera.empty() || options.camera == session.GetDeviceName(index) ||
        options.camera == session.GetDevicePort(index))
      chosen.push_back(index);
  if (chosen.empty()) {
    std::fprintf(m_err, "pixferry: no camera is named '%s' or at that port\n",
                 PrintableText(options.camera).c_str());
    return kNoCamera;
  }
  if (chosen.size() > 1) {
    std::fprintf(m_err,
                 "pixferry: %zu cameras are connected; choose one with --camera NAME|PORT:\n",
                 chosen.size());
    for (const int index : chosen)
      std::fprintf(m_err, "  %s\t%s\n", PrintableText(session.GetDeviceName(index)).c_str(),
                   PrintableText(session.GetDevicePort(index)).c_str());
    return kUsage;
  }
  session.SelectDevice(chosen.front());

  // The folder: the one given, else the stored one, else the desktop's pictures folder,
  // which is made when missing as the window's first Transfer makes it.
  std::string folder = options.folder;
  // A stored folder is used only when --to was not given. An empty stored folder counts as none.
  if (folder.empty() && stored.folder) folder = *stored.folder;
  if (folder.empty()) {
    char pictures[QB_MAX_PATH] = {};
    if (qbsys::GetPicturesFolder(pictures, sizeof pictures) > 0) {
      folder = pictures;
      if (!CQbDir::IsDirectory(pictures)) {
        std::error_code ignored;
        // A failure to create the folder is ignored here, because the IsDirectory check below
        // reports it.
        std::filesystem::create_directories(folder, ignored);
      }
    }
  }
  // A trailing slash is added, so "/photos" becomes "/photos/". An empty folder stays empty and is
  // rejected on the next line.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (folder.empty() || !CQbDir::IsDirectory(folder.c_str())) {
    std::fprintf(m_err, "pixferry: the folder '%s' doesn't exist\n", PrintableText(folder).c_str());
    return kFolderUnusable;
  }
  // Adding entries to a directory needs both write and search permission on it.
  if (::access(folder.c_str(), W_OK | X_OK) != 0) {
    std::fprintf(m_err, "pixferry: the folder '%s' cannot be written\n",
                 PrintableText(folder).c_str());
    return kFolderUnusable;
  }
  if (!session.SetImageDirectory(folder.c_str())) {
    std::fprintf(m_err, "pixferry: the folder '%s' has too long a path\n",
                 PrintableText(folder).c_str());
    return kFolderUnusable;
  }
  // The option wins, then the stored choice, then false. With no --upright and autoRotate stored
  // as true, the copies are turned upright.
  const bool upright = options.upright.value_or(stored.autoRotate.value_or(false));
  session.SetSubfolders(options.subfolders.value_or(stored.subfolders.value_or(Subfolders::kNone)));

  // --quiet wins over a terminal. A terminal gets one redrawn line; any other output gets one line
  // per settled item.
  const CCommandProgress::Style style = options.quiet     ? CCommandProgress::Style::kQuiet
                                        : m_outIsTerminal ? CCommandProgress::Style::kTerminalLine
                                                          : CCommandProgress::Style::kItemLines;
  CCommandProgress progress(m_out, style, &session);
  // A signal during the walk asks the session to stop. CCommandProgress also checks for a received
  // signal on each progress call.
  CStopSignals signals([&session] { session.RequestStop(); });

  // Where the window would ask (too little room), the command line says so and goes on.
  FolderCheck check;
  // A failed check gives no warning. A shortfall is printed line by line, but the copy still goes
  // ahead.
  if (session.CheckFolder(folder, check) && check.bytesNotInFolder > check.freeBytes)
    PrintLines(m_err,
               ShortfallText(folder, check.freeBytes, check.notInFolder, check.bytesNotInFolder),
               "pixferry: ");

  int imageCount = 0;
  int freeKB = 0;
  int totalKB = 0;
  // A signal that came before the walk skips ProcessImages. With nothing done, the run then ends
  // below as stopped.
  const bool opened =
      !CStopSignals::Received() && session.ProcessImages(imageCount, freeKB, totalKB, true,
                                                         options.eraseCopied, upright, &progress);
  // Clears any progress line before the messages are printed.
  progress.Finish();
  const TransferResults& results = session.GetTransferResults();
  // Copies, items already there and failures all count as something done.
  const bool anything = results.copied + results.alreadyThere + results.Failed() > 0;
  // Not opened with something done: the download went, the erase after it found no camera.
  if (!opened && !anything) {
    if (CStopSignals::Received()) {
      std::fprintf(m_err, "pixferry: stopped\n");
      return kStopped;
    }
    std::fprintf(m_err, "pixferry: %s\n", OpenProblem(session.GetLastOpenResult()).c_str());
    return kNoCamera;
  }

  // Under --quiet no summary is printed. The causes and the upright count below still go to
  // standard error.
  if (!options.quiet)
    PrintLines(m_out, anything ? TransferMessage(results, folder) : kNoImagesText);
  for (const std::string& cause : TransferCauses(results)) PrintLines(m_err, cause, "pixferry: ");
  if (results.notTurned > 0)
    std::fprintf(m_err, "pixferry: %d of the copies could not be turned upright\n",
                 results.notTurned);
  // The copies were made, but the erase found no camera. The status is kNoCamera even though items
  // are in the folder.
  if (!opened) {
    std::fprintf(m_err, "pixferry: nothing was erased: %s\n",
                 OpenProblem(session.GetLastOpenResult()).c_str());
    return kNoCamera;
  }
  bool allErased = true;
  // Erase results are read only when an erase was asked for and neither the walk nor a signal
  // stopped it.
  if (options.eraseCopied && !results.stopped && !CStopSignals::Received()) {
    const EraseResults& erased = session.GetEraseResults();
    if (!options.quiet) PrintLines(m_out, EraseMessage(erased));
    // The erase counts as complete only when no item was kept and none failed to erase.
    allErased = erased.kept == 0 && erased.notErased == 0;
    if (!allErased)
      std::fprintf(m_err, "pixferry: %d items stay on the camera\n",
                   erased.kept + erased.notErased);
  }
  // A stop wins over failures: a run stopped after three copies and one failure exits with 130,
  // not 1.
  if (CStopSignals::Received() || results.stopped) return kStopped;
  return results.Failed() > 0 || !allErased ? kSomeNotCopied : kAllInFolder;
}
