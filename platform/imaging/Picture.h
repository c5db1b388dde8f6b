#pragma once

#include <cstdint>
#include <vector>

#include "ExifOrientation.h"
#include "JpegCodec.h"
#include "PixelBuffer.h"
#include "PixelPlacement.h"
#include "fileio/UniqueFd.h"

namespace imaging {

/// The imaging kit's picture: loads a JPEG (grey-scale or colour), mirrors and rotates it in
/// place, and saves it as a baseline JFIF JPEG. Failures are false results; nothing throws,
/// prints or ends the process.
///
/// Load checks the file's headers and keeps the file open; the pixels are decoded from it on
/// first need (the file is read once, through a small buffer), top row first, as they are
/// stored. Transforms are combined into one placement and not applied until the pixels are
/// asked for: Save gathers the placed rows a strip at a time while encoding, so a
/// load-transform-save cycle holds one copy of the pixels and no copy of the compressed
/// data; GetRow applies the placement in memory first. Because decoding waits, damaged
/// picture data behind sound headers makes the first call that needs the pixels (GetRow,
/// Decode or Save) fail, and the picture is then empty; and the file's contents must not
/// change in place between Load and decoding (replacing the file under its name, as Save
/// does, is fine: the open file is the old one).
///
/// Short-lived worker threads fault in the pixels' fresh memory while decoding and gather
/// the strips while encoding; every call returns only after they have finished, so callers
/// see a single-threaded object (not safe for concurrent use). Memory for pixels is
/// recycled across pictures (CPixelBuffer).
class CPicture {
public:
  static constexpr int kTypeUnknown = 0;  ///< for Load: find out from the data
  static constexpr int kTypeJpeg = 3;
  /// Resolution written when the loaded picture gave none (no JFIF density in dpi or dpcm).
  static constexpr int kDefaultDensity = 72;
  /// Largest picture Load accepts, in pixels (width x height): 256 megapixels, beyond any
  /// camera's picture.
  static constexpr std::int64_t kMaxPixels = std::int64_t{256} << 20;
  /// Most memory a picture may take, for its pixels and libjpeg's buffers together: 3 bytes
  /// a pixel at the pixel limit (768 MB). A progressive picture also needs all its DCT
  /// coefficients while decoding (up to 6 bytes a pixel), which counts too; a header that
  /// claims more is refused before any pixel memory is taken, and libjpeg is held to what
  /// is left beside the pixels.
  static constexpr std::int64_t kMaxMemoryBytes = 3 * kMaxPixels;
  /// What libjpeg takes beside the picture's pixels and coefficients (tables, a few rows),
  /// allowed on top of kMaxMemoryBytes.
  static constexpr std::int64_t kLibjpegSlackBytes = std::int64_t{8} << 20;

  /// The memory loading and turning a picture with this header takes (see kMaxMemoryBytes).
  static std::int64_t MemoryFor(const JpegHeader& header);

  explicit CPicture(int imageType = kTypeUnknown);
  ~CPicture();
  CPicture(const CPicture&) = delete;
  CPicture& operator=(const CPicture&) = delete;

  /// Loads the file (kTypeUnknown or kTypeJpeg; JPEG is the only format). False when the
  /// file cannot be opened, is not a regular file, is not a JPEG libjpeg accepts as
  /// grey-scale or colour, or holds more than kMaxPixels; the picture is then empty.
  bool Load(const char* path, int imageType = kTypeUnknown);
  /// As Load, from a file open for reading (the picture keeps it until decoded).
  bool Load(fileio::UniqueFd file);
  bool IsValid() const { return state_ != State::Empty; }
  void Destroy();

  /// Size and resolution of the picture as it is now (after the transforms so far); 0
  /// when empty. The resolution is in dots per inch and follows the picture's axes.
  int GetWidth() const { return layout_.width; }
  int GetHeight() const { return layout_.height; }
  int GetComponents() const { return layout_.components; }  ///< 1 grey, 3 RGB

  /// Quality for the next save, 0..100 (larger values count as 100).
  void SetJpegQuality(std::uint8_t quality);
  std::uint8_t GetJpegQuality() const { return quality_; }

  /// The transforms, in place. False only when the picture is empty.
  bool MirrorLeftRight() { return Transform(PictureTransform::MirrorLeftRight); }
  bool Rotate180() { return Transform(PictureTransform::Rotate180); }
  bool Rotate90Clockwise() { return Transform(PictureTransform::Rotate90Clockwise); }
  bool Rotate90CounterClockwise() { return Transform(PictureTransform::Rotate90CounterClockwise); }
  bool Transform(PictureTransform transform);

  /// Decodes the pixels now (no-op when done already).
  bool Decode();
  /// Row y, GetWidth() * GetComponents() bytes, top row first; decodes and applies the
  /// transforms first when needed. nullptr when y is out of range, decoding fails or the
  /// memory for turning the picture cannot be had. Valid until the picture changes.
  const std::uint8_t* GetRow(int y);

  /// Gives back the pixel memory kept for reuse by the pictures of this process (see
  /// CPixelBuffer); call when a run of pictures ends, so a large picture does not stay
  /// resident. Not while another picture is in use on another thread.
  static void ReleaseCachedMemory();

  /// Saves as a baseline JFIF JPEG (kTypeJpeg; other types fail) at the set quality. The
  /// file is written beside `path` and renamed over it only when complete and flushed, so a
  /// failed save leaves an existing file as it was. The new file keeps the permissions and
  /// times of the one it replaces; a read-only file or anything but a regular file is not
  /// replaced.
  bool Save(const char* path, int imageType);
  /// Makes Save and SaveTo write these segments right after the start marker, in order,
  /// instead of the JFIF header (a picture's EXIF, XMP and ICC profile, say); until the
  /// picture is loaded again or destroyed.
  void KeepSegments(std::vector<JpegSegment> segments);
  /// Encodes the picture as Save does into `fd`, a file open for writing, at its position.
  bool SaveTo(int fd);

private:
  enum class State { Empty, Compressed, Decoded };

  // How the pixels lie in memory: the picture's layout before the pending placement.
  PixelLayout StoredLayout() const;
  // Applies the pending placement to the pixels in memory.
  bool ApplyPending();

  State state_ = State::Empty;
  fileio::UniqueFd file_;  // open from Load until the pixels are decoded
  JpegHeader header_;
  PixelPlacement pending_;  // transforms not yet applied to the pixels
  CPixelBuffer pixels_;
  PixelLayout layout_;  // the picture as it is now, after the transforms so far
  int densityX_ = 0;
  int densityY_ = 0;
  std::uint8_t quality_ = 75;
  bool keepSegments_ = false;
  std::vector<JpegSegment> segments_;
};

}  // namespace imaging
