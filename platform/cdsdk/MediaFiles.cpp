/*
 * Sorts camera file names by extension into pictures, movies, side files and others, and picks
 * from one folder's listing the files worth showing. GPhotoCamera::ListFolder passes each listing
 * to ShotFilesOf and looks names up by the returned indexes. It uses IsOneEntry before asking
 * about a name or descending into a folder, and JoinCameraPath to build the paths it hands to
 * libgphoto2.
 */
#include "MediaFiles.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <unordered_set>

namespace cdsdk {
namespace {

// Matching lowers the name's extension first, so an entry written in upper case here would never
// match.
struct Extension {
  std::string_view text;  // lower case
  MediaKind kind;
};

// The one list of what cameras write: pictures, movies, and the files that go with them.
constexpr std::array kExtensions{
    // JPEG and the RAW formats of the camera makers.
    Extension{"jpg", MediaKind::kPicture},
    Extension{"jpeg", MediaKind::kPicture},
    Extension{"jpe", MediaKind::kPicture},
    Extension{"cr2", MediaKind::kPicture},
    Extension{"cr3", MediaKind::kPicture},
    Extension{"crw", MediaKind::kPicture},
    Extension{"nef", MediaKind::kPicture},
    Extension{"nrw", MediaKind::kPicture},
    Extension{"arw", MediaKind::kPicture},
    Extension{"srf", MediaKind::kPicture},
    Extension{"sr2", MediaKind::kPicture},
    Extension{"orf", MediaKind::kPicture},
    Extension{"rw2", MediaKind::kPicture},
    Extension{"raf", MediaKind::kPicture},
    Extension{"pef", MediaKind::kPicture},
    Extension{"dng", MediaKind::kPicture},
    Extension{"srw", MediaKind::kPicture},
    Extension{"x3f", MediaKind::kPicture},
    Extension{"3fr", MediaKind::kPicture},
    Extension{"fff", MediaKind::kPicture},
    Extension{"iiq", MediaKind::kPicture},
    Extension{"mos", MediaKind::kPicture},
    Extension{"erf", MediaKind::kPicture},
    Extension{"kdc", MediaKind::kPicture},
    Extension{"dcr", MediaKind::kPicture},
    Extension{"mrw", MediaKind::kPicture},
    Extension{"rwl", MediaKind::kPicture},
    Extension{"raw", MediaKind::kPicture},
    // HEIF.
    Extension{"heic", MediaKind::kPicture},
    Extension{"heif", MediaKind::kPicture},
    Extension{"hif", MediaKind::kPicture},
    // Movies.
    Extension{"mov", MediaKind::kMovie},
    Extension{"mp4", MediaKind::kMovie},
    Extension{"m4v", MediaKind::kMovie},
    Extension{"avi", MediaKind::kMovie},
    Extension{"mts", MediaKind::kMovie},
    Extension{"m2ts", MediaKind::kMovie},
    Extension{"mpg", MediaKind::kMovie},
    Extension{"mpeg", MediaKind::kMovie},
    Extension{"3gp", MediaKind::kMovie},
    Extension{"mkv", MediaKind::kMovie},
    // Edits, thumbnails of movies, voice notes.
    Extension{"xmp", MediaKind::kSideFile},
    Extension{"thm", MediaKind::kSideFile},
    Extension{"wav", MediaKind::kSideFile},
};

// The cast to unsigned char is needed because std::tolower on a negative char value is undefined.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

/// The name without its extension, lower case; the whole name when it has none.
std::string StemOf(std::string_view name) {
  // Only the last dot ends the stem, so "IMG.0001.JPG" has the stem "img.0001".
  const std::size_t dot = name.rfind('.');
  return Lower(dot == std::string_view::npos ? name : name.substr(0, dot));
}

}  // namespace

// The extension is what follows the last dot, compared without case. "IMG_1.CR2" gives "cr2", a
// picture. A name starting with a dot, such as ".jpg", is other, and so is "a." with its empty
// extension.
MediaKind KindOfName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (name.empty() || name.front() == '.' || dot == std::string_view::npos)
    return MediaKind::kOther;
  const std::string extension = Lower(name.substr(dot + 1));
  const auto found = std::find_if(kExtensions.begin(), kExtensions.end(),
                                  [&](const Extension& known) { return known.text == extension; });
  return found == kExtensions.end() ? MediaKind::kOther : found->kind;
}

// Two passes: the first gathers the stems of pictures and movies, the second keeps side files only
// when a stem matches. From IMG_1.JPG, img_1.xmp and IMG_2.THM it keeps indexes 0 and 1. The
// indexes follow the listing's order.
std::vector<ShotFile> ShotFilesOf(const std::vector<std::string>& names) {
  std::unordered_set<std::string> shotStems;
  for (const std::string& name : names) {
    const MediaKind kind = KindOfName(name);
    if (kind == MediaKind::kPicture || kind == MediaKind::kMovie) shotStems.insert(StemOf(name));
  }
  std::vector<ShotFile> shot;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const MediaKind kind = KindOfName(names[i]);
    if (kind == MediaKind::kOther) continue;
    if (kind == MediaKind::kSideFile && !shotStems.contains(StemOf(names[i]))) continue;
    shot.push_back({i, kind});
  }
  return shot;
}

// Rejects empty names, "." and "..", and any name with a slash, so that joining the name to a
// folder names one direct child of that folder.
bool IsOneEntry(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// Root is handled on its own to avoid "//": "/" with "DCIM" gives "/DCIM", and "/DCIM" with "100"
// gives "/DCIM/100".
std::string JoinCameraPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

}  // namespace cdsdk
