#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cdsdk {

/// What a file on a camera is to a person who shot it.
enum class MediaKind {
  kOther,     ///< not shot: the camera's own files, documents, anything unknown
  kPicture,   ///< JPEG, RAW or HEIF
  kMovie,     ///< a video clip
  kSideFile,  ///< an XMP, THM or WAV file, which belongs to the picture or movie of its name
};

/// The kind a file's extension gives it, ASCII case ignored. A side-file extension gives
/// kSideFile whether or not its picture is there; a name starting with '.' (a hidden file,
/// such as the "._IMG_0001.JPG" other systems leave on cards) is kOther.
MediaKind KindOfName(std::string_view name);

/// One file of a folder that a transfer takes.
struct ShotFile {
  std::size_t index;  ///< into the names given
  MediaKind kind;     ///< kPicture, kMovie or kSideFile
};

/// Cameras nest folders a few levels deep; a deeper tree is a loop or a lie.
constexpr int kMaxFolderDepth = 32;

/// A name that stays one entry of its folder: not empty, no separator, not "." or "..".
/// Anything else could lead a request to the camera outside the folder that was listed.
bool IsOneEntry(std::string_view name);

/// A path on a camera: `name` in `folder` ("/" or "/DCIM/100CANON").
std::string JoinCameraPath(const std::string& folder, const std::string& name);

/// Of the names of one folder, the pictures and movies, and the side files whose name
/// without its extension is that of a picture or movie in the same folder (ASCII case
/// ignored), in the order given. Everything else stays where it is.
std::vector<ShotFile> ShotFilesOf(const std::vector<std::string>& names);

}  // namespace cdsdk
