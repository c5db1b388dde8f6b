/*
 * Turns the counts of a transfer or an erase into the texts the user sees: the closing message,
 * its first line, a short count line, one line per cause of failure, and a free-space shortfall.
 * Image counts are derived by taking videos and side files from a total. Failure reasons are
 * indexed by TransferFailure and mostly worded with the camera SDK's own result texts. AddLine
 * joins lines with '\n', and TransferHeadline cuts the message at the first one.
 */
#include "TransferResults.h"

#include "cdsdk/cdsdk.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <numeric>
#include <string_view>
#include <vector>

namespace {

/// "1 image was" / "12 images and 2 videos were".
std::string KindsWere(int count, const KindShare& kinds) {
  // The verb follows the whole count, not the image count: a count of 3 of any kinds takes "
  // were".
  return KindsText(count, kinds) + (count == 1 ? " was" : " were");
}

/// "1 image" / "3 images".
std::string Counted(int count, const char* noun) {
  std::string text = std::to_string(count);
  text.append(" ").append(noun);
  // Plural by a trailing 's' only, which suits "image", "video", "item", "folder" and "side file".
  if (count != 1) text += 's';
  return text;
}

/// The camera SDK's words for a result code.
std::string SdkText(CDResult result) {
  const char* text = nullptr;
  // Any result other than CD_OK gives the fixed fallback text instead of the SDK's words.
  return CDGetResultText(result, &text) == CD_OK ? text : "the camera software failed";
}

/// Appends a line made of `parts` (appending piece by piece keeps the texts short-lived).
void AddLine(std::string& text, std::initializer_list<std::string_view> parts) {
  // No newline goes before the first line, so the text never starts with one and its first '\n'
  // ends the headline.
  if (!text.empty()) text += '\n';
  for (const std::string_view part : parts) text += part;
}

}  // namespace

int TransferResults::Failed() const { return std::accumulate(failures.begin(), failures.end(), 0); }

// The strict comparison keeps the lower index on ties, e.g. failures {0, 2, 2} give reason 1; with
// no failures the result stays kCount.
TransferFailure TransferResults::MostCommonFailure() const {
  int best = 0;
  TransferFailure reason = TransferFailure::kCount;
  for (int i = 0; i < static_cast<int>(TransferFailure::kCount); ++i) {
    if (failures[i] > best) {
      best = failures[i];
      reason = static_cast<TransferFailure>(i);
    }
  }
  return reason;
}

std::string KindsText(int count, const KindShare& kinds) {
  // Images are what is left of the count: count 5 with 1 video and 1 side file gives "3 images, 1
  // video and 1 side file".
  const int images = count - kinds.videos - kinds.sideFiles;
  std::vector<std::string> parts;
  // The image part is also kept when there is nothing else, so a count of 0 reads "0 images" and
  // parts is never empty for front().
  if (images != 0 || (kinds.videos == 0 && kinds.sideFiles == 0))
    parts.push_back(Counted(images, "image"));
  if (kinds.videos != 0) parts.push_back(Counted(kinds.videos, "video"));
  if (kinds.sideFiles != 0) parts.push_back(Counted(kinds.sideFiles, "side file"));
  std::string text = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i)
    text.append(i + 1 == parts.size() ? " and " : ", ").append(parts[i]);
  return text;
}

std::string FailureText(TransferFailure reason) {
  switch (reason) {
    case TransferFailure::kDiskFull:
      return SdkText(CD_ERR_DISK_FULL);
    case TransferFailure::kCameraGone:
      return SdkText(CD_ERR_DEVICE_NOT_FOUND);
    case TransferFailure::kFolderNotWritable:
      return SdkText(CD_ERR_DESTINATION);
    case TransferFailure::kPathTooLong:
      return SdkText(CD_ERR_NAME_TOO_LONG);
    case TransferFailure::kUnsafeName:
      return "the camera gave a name that is not a safe file name";
    case TransferFailure::kReadDenied:
      // A read refused by the camera combines two SDK texts, the read failure and then the
      // permission failure.
      return SdkText(CD_ERR_READ) + ": " + SdkText(CD_ERR_PERMISSION);
    case TransferFailure::kCameraRead:
      return SdkText(CD_ERR_READ);
    case TransferFailure::kDiskWrite:
      return SdkText(CD_ERR_WRITE);
    case TransferFailure::kIncomplete:
      return SdkText(CD_ERR_INCOMPLETE);
    case TransferFailure::kNamesTaken:
      return "another program took each name chosen for it";
    case TransferFailure::kDatedFolderTaken:
      return "a file or link has the name of its folder by date";
    case TransferFailure::kCameraFailed:
    // kCameraFailed and kCount fall through to the SDK's device-failed text below.
    case TransferFailure::kCount:
      break;
  }
  return SdkText(CD_ERR_DEVICE_FAILED);
}

std::string OpenFailureText(std::uint32_t result) {
  switch (result) {
    case CD_ERR_DEVICE_FAILED:
      return "the camera refused the connection";
    case CD_ERR_READ:
      return "the connection to the camera failed";
    case CD_ERR_NO_MEMORY:
      return "the computer is out of memory";
    default:
      // Codes without words of their own are shown as their number.
      return "the camera software reported error " + std::to_string(result);
  }
}

int TransferResults::PercentInFolder(int pictures) const {
  if (pictures <= 0) return 0;
  // The camera's count holds pictures and movies; side files go with them uncounted.
  const long long inFolder = static_cast<long long>(copied) - copiedKinds.sideFiles + alreadyThere -
                             alreadyThereKinds.sideFiles;
  return static_cast<int>(std::clamp(inFolder * 100 / pictures, 0LL, 100LL));
}

std::string TransferMessage(const TransferResults& results, const std::string& folder) {
  std::string text;
  // The renamed clause ends whichever line reports the copies, or the line saying nothing was
  // copied.
  const std::string renamed = results.renamed > 0
                                  ? ", " + std::to_string(results.renamed) +
                                        " of them under a new name because " +
                                        (results.byDate ? "their folder by date" : "the folder") +
                                        " held another file of that name"
                                  : "";
  // "into 3 folders by date": where in the folder the copies went.
  const std::string dated = results.byDate && results.copied > 0
                                ? " into " + Counted(results.datedFolders, "folder") + " by date"
                                : "";
  // A complete transfer that left something in the folder names the folder first; otherwise the
  // first line gives the counts.
  if (results.Complete() && results.copied + results.alreadyThere > 0) {
    AddLine(text, {"The images are transferred to the folder '", folder, "'."});
    if (results.copied > 0)
      AddLine(text,
              {KindsWere(results.copied, results.copiedKinds), " copied", dated, renamed, "."});
  } else {
    // The counts come first; they say where the pictures went and whether the user stopped.
    AddLine(text,
            {results.copied > 0 ? KindsWere(results.copied, results.copiedKinds) : "No images were",
             " copied", dated, dated.empty() ? " to" : " in", " the folder '", folder, "'",
             results.stopped ? " before the transfer was stopped" : "", renamed, "."});
  }
  if (results.notTurned > 0)
    AddLine(text, {std::to_string(results.notTurned), " of them could not be turned upright."});
  // The wording depends on dating and count: "already in its folder by date" for one, "their
  // folders by date" for more.
  if (results.alreadyThere > 0)
    AddLine(text, {KindsWere(results.alreadyThere, results.alreadyThereKinds),
                   !results.byDate             ? " already in the folder"
                   : results.alreadyThere == 1 ? " already in its folder by date"
                                               : " already in their folders by date",
                   " and not copied again."});
  if (const int failed = results.Failed(); failed > 0) {
    const auto reasons = std::count_if(results.failures.begin(), results.failures.end(),
                                       [](int count) { return count > 0; });
    // One reason gives "because"; several give "most often because" with the reason
    // MostCommonFailure picks.
    AddLine(text, {KindsText(failed, results.failedKinds), " could not be copied, ",
                   reasons == 1 ? "because " : "most often because ",
                   FailureText(results.MostCommonFailure()), "."});
  }
  return text;
}

std::string TransferHeadline(const TransferResults& results, const std::string& folder) {
  std::string text = TransferMessage(results, folder);
  // find gives npos for a one-line message, and min then keeps the whole text.
  text.resize(std::min(text.size(), text.find('\n')));
  return text;
}

std::string TransferCounts(const TransferResults& results) {
  std::string text = std::to_string(results.copied) + " copied";
  if (results.alreadyThere > 0)
    text.append(", ").append(std::to_string(results.alreadyThere)).append(" already in the folder");
  if (const int failed = results.Failed(); failed > 0)
    text.append(", ").append(std::to_string(failed)).append(" not copied");
  return text;
}

// Failures or unturned pictures always warn; an empty result warns only when the user did not
// stop.
bool TransferNeedsWarning(const TransferResults& results) {
  // A stop is the user's own choice, not a fault to warn about.
  return results.Failed() > 0 || results.notTurned > 0 ||
         (!results.stopped && results.copied + results.alreadyThere == 0);
}

std::string EraseMessage(const EraseResults& results) {
  std::string text;
  // The erased line is always written, so nothing erased reads "0 images were erased from the
  // camera."
  AddLine(text, {KindsWere(results.erased, results.erasedKinds), " erased from the camera."});
  if (results.notErased > 0)
    AddLine(text, {KindsWere(results.notErased, results.notErasedKinds), " not erased."});
  if (results.kept > 0)
    AddLine(text, {KindsWere(results.kept, {}),
                   " kept on the camera: their copies are not verified in the folder."});
  return text;
}

std::vector<std::string> TransferCauses(const TransferResults& results) {
  std::vector<int> order;
  for (int i = 0; i < static_cast<int>(TransferFailure::kCount); ++i)
    if (results.failures[i] > 0) order.push_back(i);
  // Equally common reasons keep the enumeration's order, as the closing message prefers it.
  std::stable_sort(order.begin(), order.end(),
                   [&](int a, int b) { return results.failures[a] > results.failures[b]; });
  std::vector<std::string> lines;
  for (const int reason : order) {
    const int count = results.failures[reason];
    lines.push_back(Counted(count, "item") + (count == 1 ? " was" : " were") +
                    " not copied because " + FailureText(static_cast<TransferFailure>(reason)) +
                    ".");
  }
  return lines;
}

std::string SizeText(std::uint64_t bytes) {
  constexpr double kMB = 1024.0 * 1024.0;
  char text[32];
  // Below 1 MiB the size is whole kilobytes rounded up: 1500 bytes give "2 KB", 0 bytes "0 KB".
  if (bytes < 1024 * 1024)
    std::snprintf(text, sizeof text, "%llu KB",
                  static_cast<unsigned long long>((bytes + 1023) / 1024));
  else if (bytes < 1024ull * 1024 * 1024)
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / kMB);
  else
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / (kMB * 1024.0));
  return text;
}

std::string ShortfallText(const std::string& folder, std::uint64_t freeBytes, int notInFolder,
                          std::uint64_t bytesNotInFolder) {
  // One image takes the singular verb "needs"; any other count is written out with "need".
  const std::string images =
      notInFolder == 1 ? std::string("image that is not in it yet needs")
                       : std::to_string(notInFolder) + " images that are not in it yet need";
  return "The folder '" + folder + "' has " + SizeText(freeBytes) + " free, but the " + images +
         " " + SizeText(bytesNotInFolder) + ".\nThe images that do not fit will not be copied.";
}
