#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace imaging {

/// Reads and edits, in place, the TIFF structure of an EXIF segment's payload ("Exif\0\0"
/// and the TIFF block), in either byte order. Every offset and count is checked against the
/// payload before use; what cannot be read is left alone.
class ExifEditor {
public:
  /// The payload stays the caller's and must outlive the editor.
  explicit ExifEditor(std::string* payload);

  /// Reads the TIFF header and finds IFD0, the Exif sub-directory and IFD1. False when the
  /// payload is not an EXIF segment or IFD0 lies outside it.
  bool Parse();

  /// The orientation (tag 274) of IFD0 when it is there and an integer; nothing otherwise.
  std::optional<int> Orientation() const;
  /// Sets the orientation of IFD0 (and of IFD1, where it has one) to 1.
  void SetUpright();
  /// Swaps the entries of the pixel width and height (tags 40962 and 40963) of the Exif
  /// sub-directory, where both are there.
  void SwapPixelDimensions();

  /// Where the thumbnail (IFD1's tags 513 and 514) lies in the payload; nothing when the
  /// payload has none or it does not lie wholly inside.
  struct Span {
    std::size_t offset;
    std::size_t length;
  };
  std::optional<Span> Thumbnail() const;
  /// Puts `jpeg` in the thumbnail's place (at the end of the payload when the old one was
  /// not the end) and sets its offset and length. False, payload unchanged, when the payload
  /// would grow past what a segment holds or the tags cannot be written.
  bool ReplaceThumbnail(const std::string& jpeg);
  /// Unlinks IFD1 from IFD0, so the thumbnail and IFD1's entries are gone for every reader;
  /// a thumbnail at the end of the payload is cut off.
  void RemoveThumbnail();

private:
  std::optional<std::uint32_t> Read(std::size_t at, int bytes) const;
  bool Write(std::size_t at, int bytes, std::uint32_t value);
  /// The payload offset of the entry `tag` of the directory at `ifd` (a payload offset).
  std::optional<std::size_t> FindEntry(std::size_t ifd, std::uint16_t tag) const;
  /// The payload offset of an entry's value, when it lies inside the payload.
  std::optional<std::size_t> ValueAt(std::size_t entry) const;
  /// Payload offset of the directory the TIFF offset points to, when its entries fit.
  std::optional<std::size_t> Directory(std::uint32_t tiffOffset) const;
  void SetUprightIn(std::size_t ifd);
  /// The payload offset of IFD0's pointer to IFD1.
  std::size_t NextPointerOfIfd0() const;

  std::string* payload_;
  bool little_ = false;
  std::size_t ifd0_ = 0;
  std::optional<std::size_t> exifIfd_;
  std::optional<std::size_t> ifd1_;
};

}  // namespace imaging
