#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

/// Why a picture could not be copied, in the order the closing message prefers them when
/// two reasons are equally common.
enum class TransferFailure {
  kDiskFull,
  kCameraGone,
  kFolderNotWritable,
  kPathTooLong,
  kUnsafeName,
  kReadDenied,        ///< the camera or card refused the file: permission denied
  kCameraRead,        ///< a file on the camera could not be read
  kDiskWrite,         ///< the copy could not be written or flushed to the disk
  kIncomplete,        ///< the camera delivered another amount of data than it listed
  kNamesTaken,        ///< another program took every name the picture was given
  kCameraFailed,      ///< the camera refused the request
  kDatedFolderTaken,  ///< a file or link has the name of the picture's dated folder
  kCount
};

/// What the messages tell apart: pictures ("images"), movies ("videos") and the side files
/// (XMP, THM, WAV) that go with them.
enum class ItemKind { kImage, kVideo, kSideFile };

/// How many of a count are videos and side files; the rest are images.
struct KindShare {
  int videos = 0;
  int sideFiles = 0;
  void Add(ItemKind kind) {
    if (kind == ItemKind::kVideo) ++videos;
    if (kind == ItemKind::kSideFile) ++sideFiles;
  }
};

/// What one transfer did with the camera's flagged items.
struct TransferResults {
  int copied = 0;        ///< written by this transfer, renamed ones included
  int renamed = 0;       ///< of those, saved under a "(n)" name because the name was taken
  int alreadyThere = 0;  ///< the same picture was in the folder; not downloaded again
  int notTurned = 0;     ///< copied, but the orientation fix failed on them
  bool stopped = false;  ///< the user stopped the transfer before its end
  bool byDate = false;   ///< the items went into dated subfolders of the folder
  int datedFolders = 0;  ///< with byDate: how many of them copies went into
  std::array<int, static_cast<int>(TransferFailure::kCount)> failures{};
  KindShare copiedKinds{};        ///< of `copied`
  KindShare alreadyThereKinds{};  ///< of `alreadyThere`
  KindShare failedKinds{};        ///< of Failed()

  void Copied(ItemKind kind) {
    ++copied;
    copiedKinds.Add(kind);
  }
  void AlreadyThere(ItemKind kind) {
    ++alreadyThere;
    alreadyThereKinds.Add(kind);
  }
  void Fail(TransferFailure reason, ItemKind kind = ItemKind::kImage) {
    ++failures[static_cast<int>(reason)];
    failedKinds.Add(kind);
  }
  int Failed() const;
  /// Nothing failed and the transfer ran to its end.
  bool Complete() const { return !stopped && Failed() == 0; }
  /// How much of `pictures` (the camera's count of pictures and movies) is in the folder
  /// now, in percent.
  int PercentInFolder(int pictures) const;
  /// The reason most pictures failed for; kCount when none failed.
  TransferFailure MostCommonFailure() const;
};

/// What one erase did.
struct EraseResults {
  int erased = 0;
  int notErased = 0;
  int kept = 0;  ///< left on the camera after a transfer: the copy is not verified in the folder
  KindShare erasedKinds{};     ///< of `erased`
  KindShare notErasedKinds{};  ///< of `notErased`
};

/// "12 images and 2 videos", "1 image", "3 images, 1 video and 2 side files": `count`
/// items of which `kinds` are videos and side files, each noun agreeing with its number.
std::string KindsText(int count, const KindShare& kinds);

/// The reason in words, to follow "because"; the camera SDK's words where the SDK gave it.
std::string FailureText(TransferFailure reason);
/// Why a camera that is listed could not be opened (`result`, not busy nor refused for
/// permission), to follow "cannot open it:".
std::string OpenFailureText(std::uint32_t result);

/// The closing message of a transfer into `folder`. A complete transfer that brought
/// anything home starts with the usual first sentence, then the counts; any other transfer
/// starts with the counts, naming the folder and a stop. The counts: copied, renamed, not
/// turned, already there, and not copied with the most common reason.
std::string TransferMessage(const TransferResults& results, const std::string& folder);
/// The first sentence of that message: where the pictures went, or how many did.
std::string TransferHeadline(const TransferResults& results, const std::string& folder);
/// The counts in short, for a notice: "3 copied, 1 already in the folder, 2 not copied";
/// counts of 0 left out but the first.
std::string TransferCounts(const TransferResults& results);
/// Whether that message is a warning: something could not be copied or turned.
bool TransferNeedsWarning(const TransferResults& results);
/// Each reason pictures failed for, one line each, most common first: "2 images could not be
/// copied because ..."; none when nothing failed.
std::vector<std::string> TransferCauses(const TransferResults& results);
/// The message after an erase; items kept after a transfer get a line of their own.
std::string EraseMessage(const EraseResults& results);

/// A byte count as a person reads it: "700 KB", "3.4 MB", "1.2 GB".
std::string SizeText(std::uint64_t bytes);
/// What too little room in `folder` means: "The folder '...' has 3.4 MB free, but the 12
/// images that are not in it yet need 48.0 MB.\nThe images that do not fit will not be
/// copied."
std::string ShortfallText(const std::string& folder, std::uint64_t freeBytes, int notInFolder,
                          std::uint64_t bytesNotInFolder);
