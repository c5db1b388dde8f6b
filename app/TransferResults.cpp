#include "TransferResults.h"

#include <algorithm>
#include <initializer_list>
#include <numeric>
#include <string_view>

namespace {

/// "1 image was" / "3 images were".
std::string ImagesWere(int count) {
  std::string text = std::to_string(count);
  text += count == 1 ? " image was" : " images were";
  return text;
}

/// Appends a line made of `parts` (appending piece by piece keeps the texts short-lived).
void AddLine(std::string& text, std::initializer_list<std::string_view> parts) {
  if (!text.empty()) text += '\n';
  for (const std::string_view part : parts) text += part;
}

}  // namespace

int TransferResults::Failed() const { return std::accumulate(failures.begin(), failures.end(), 0); }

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

const char* FailureText(TransferFailure reason) {
  switch (reason) {
    case TransferFailure::kDiskFull:
      return "the disk is full";
    case TransferFailure::kCameraGone:
      return "the camera was disconnected";
    case TransferFailure::kFolderNotWritable:
      return "the folder cannot be written";
    case TransferFailure::kPathTooLong:
      return "the path is too long for the folder";
    case TransferFailure::kUnsafeName:
      return "the camera gave a name that is not a safe file name";
    case TransferFailure::kNamesTaken:
      return "another program took each name chosen for it";
    case TransferFailure::kCameraFailed:
    case TransferFailure::kCount:
      break;
  }
  return "the camera did not deliver the data";
}

int TransferResults::PercentInFolder(int pictures) const {
  if (pictures <= 0) return 0;
  const long long inFolder = static_cast<long long>(copied) + alreadyThere;
  return static_cast<int>(std::clamp(inFolder * 100 / pictures, 0LL, 100LL));
}

std::string TransferMessage(const TransferResults& results, const std::string& folder) {
  std::string text;
  const std::string renamed = results.renamed > 0
                                  ? ", " + std::to_string(results.renamed) +
                                        " of them under a new name because the folder held another "
                                        "file of that name"
                                  : "";
  if (results.Complete() && results.copied + results.alreadyThere > 0) {
    AddLine(text, {"The images are transferred to the folder '", folder, "'."});
    if (results.copied > 0) AddLine(text, {ImagesWere(results.copied), " copied", renamed, "."});
  } else {
    // The counts come first; they say where the pictures went and whether the user stopped.
    AddLine(text, {results.copied > 0 ? ImagesWere(results.copied) : "No images were",
                   " copied to the folder '", folder, "'",
                   results.stopped ? " before the transfer was stopped" : "", renamed, "."});
  }
  if (results.notTurned > 0)
    AddLine(text, {std::to_string(results.notTurned), " of them could not be turned upright."});
  if (results.alreadyThere > 0)
    AddLine(text,
            {ImagesWere(results.alreadyThere), " already in the folder and not copied again."});
  if (const int failed = results.Failed(); failed > 0) {
    const auto reasons = std::count_if(results.failures.begin(), results.failures.end(),
                                       [](int count) { return count > 0; });
    AddLine(text, {std::to_string(failed), failed == 1 ? " image" : " images",
                   " could not be copied, ", reasons == 1 ? "because " : "most often because ",
                   FailureText(results.MostCommonFailure()), "."});
  }
  return text;
}

std::string TransferHeadline(const TransferResults& results, const std::string& folder) {
  std::string text = TransferMessage(results, folder);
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

bool TransferNeedsWarning(const TransferResults& results) {
  // A stop is the user's own choice, not a fault to warn about.
  return results.Failed() > 0 || results.notTurned > 0 ||
         (!results.stopped && results.copied + results.alreadyThere == 0);
}

std::string EraseMessage(const EraseResults& results) {
  std::string text;
  AddLine(text, {ImagesWere(results.erased), " erased from the camera."});
  if (results.notErased > 0) AddLine(text, {ImagesWere(results.notErased), " not erased."});
  return text;
}
