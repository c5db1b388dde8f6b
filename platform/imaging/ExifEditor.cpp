/*
 * Edits an EXIF payload in place. Parse checks the signature and TIFF header, sets the byte order
 * and records the payload offsets of IFD0, the Exif sub-directory and IFD1. Every other method
 * works from those offsets through Read, Write, FindEntry and ValueAt, which bound each access by
 * the payload's size. Parse must run and succeed first, since the other methods take ifd0_ as
 * found. Offsets kept here are payload offsets, while offsets stored in the TIFF data are 6
 * smaller.
 */
#include "ExifEditor.h"

#include <algorithm>
#include <cstring>

#include "JpegSegments.h"

namespace imaging {

namespace {

constexpr char kExifSignature[] = "Exif\0";  // with the string's own terminator: 6 bytes
constexpr std::size_t kTiffStart = 6;
constexpr std::uint16_t kOrientation = 274;
constexpr std::uint16_t kExifPointer = 34665;
constexpr std::uint16_t kPixelWidth = 40962;
constexpr std::uint16_t kPixelHeight = 40963;
constexpr std::uint16_t kThumbnailOffset = 513;
constexpr std::uint16_t kThumbnailLength = 514;
// An IFD entry: 2 bytes tag, 2 type, 4 count, 4 value or offset.
constexpr std::size_t kEntrySize = 12;

enum Type : std::uint16_t {
  kByte = 1,
  kShort = 3,
  kLong = 4,
  kSByte = 6,
  kSShort = 8,
  kSLong = 9,
  kIfd = 13,
};

// Byte size of one value of an integer type; 0 makes ValueAt refuse the entry, so rationals or
// text are never read or written as integers.
int SizeOf(std::uint32_t type) {
  switch (type) {
    case kByte:
    case kSByte:
      return 1;
    case kShort:
    case kSShort:
      return 2;
    case kLong:
    case kSLong:
    case kIfd:
      return 4;
    default:
      return 0;  // not an integer type
  }
}

}  // namespace

ExifEditor::ExifEditor(std::string* payload) : payload_(payload) {}

// Reads 1 to 4 bytes as an unsigned number in the payload's byte order; bytes 01 00 give 1
// little-endian and 256 big-endian. The bound is written as size minus at so it cannot wrap.
std::optional<std::uint32_t> ExifEditor::Read(std::size_t at, int bytes) const {
  if (at > payload_->size() || payload_->size() - at < static_cast<std::size_t>(bytes))
    return std::nullopt;
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    const auto byte = static_cast<std::uint8_t>(
        (*payload_)[at + static_cast<std::size_t>(little_ ? bytes - 1 - i : i)]);
    value = value << 8 | byte;
  }
  return value;
}

// Stores the low `bytes` bytes of value in the payload's byte order; higher bits are dropped.
bool ExifEditor::Write(std::size_t at, int bytes, std::uint32_t value) {
  if (at > payload_->size() || payload_->size() - at < static_cast<std::size_t>(bytes))
    return false;
  for (int i = 0; i < bytes; ++i) {
    const int shift = 8 * (little_ ? i : bytes - 1 - i);
    (*payload_)[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> shift) & 0xFF);
  }
  return true;
}

std::optional<std::size_t> ExifEditor::Directory(std::uint32_t tiffOffset) const {
  const std::size_t at = kTiffStart + tiffOffset;
  const auto count = Read(at, 2);
  // The entries must fit after the count field: with a 100-byte payload and a directory at 50,
  // (100 - 52) / 12 allows at most 4. A failing Read keeps the subtraction from running with at
  // past the end.
  if (!count || (payload_->size() - at - 2) / kEntrySize < *count) return std::nullopt;
  return at;
}

bool ExifEditor::Parse() {
  // The signature plus the 8-byte TIFF header: byte order, 42 and the first directory's offset.
  if (payload_->size() < kTiffStart + 8 ||
      payload_->compare(0, kTiffStart, kExifSignature, kTiffStart) != 0)
    return false;
  const std::string order = payload_->substr(kTiffStart, 2);
  if (order != "II" && order != "MM") return false;
  // Set before any Read, since every Read depends on it.
  little_ = order == "II";
  const auto magic = Read(kTiffStart + 2, 2);
  const auto first = Read(kTiffStart + 4, 4);
  if (!magic || *magic != 42 || !first) return false;
  const auto ifd0 = Directory(*first);
  if (!ifd0) return false;
  ifd0_ = *ifd0;
  if (const auto pointer = FindEntry(ifd0_, kExifPointer)) {
    const auto type = Read(*pointer + 2, 2);
    const auto offset = Read(*pointer + 8, 4);
    // Only a LONG or IFD pointer is followed; otherwise exifIfd_ stays empty and
    // SwapPixelDimensions does nothing.
    if (type && (*type == kLong || *type == kIfd) && offset) exifIfd_ = Directory(*offset);
  }
  // A zero next pointer means no IFD1; one pointing back at IFD0 is dropped so SetUpright and
  // RemoveThumbnail never treat IFD0 as IFD1.
  if (const auto next = Read(NextPointerOfIfd0(), 4); next && *next != 0) ifd1_ = Directory(*next);
  if (ifd1_ == ifd0_) ifd1_.reset();
  return true;
}

std::size_t ExifEditor::NextPointerOfIfd0() const {
  return ifd0_ + 2 + kEntrySize * Read(ifd0_, 2).value_or(0);
}

std::optional<std::size_t> ExifEditor::FindEntry(std::size_t ifd, std::uint16_t tag) const {
  const auto count = Read(ifd, 2);
  if (!count) return std::nullopt;
  for (std::uint32_t i = 0; i < *count; ++i) {
    const std::size_t entry = ifd + 2 + kEntrySize * i;
    const auto entryTag = Read(entry, 2);
    if (!entryTag) return std::nullopt;
    if (*entryTag == tag) return entry;
  }
  return std::nullopt;
}

std::optional<std::size_t> ExifEditor::ValueAt(std::size_t entry) const {
  const auto type = Read(entry + 2, 2);
  const auto count = Read(entry + 4, 4);
  if (!type || !count || *count == 0 || SizeOf(*type) == 0) return std::nullopt;
  const std::uint64_t size = std::uint64_t{*count} * static_cast<std::uint64_t>(SizeOf(*type));
  // Values of up to 4 bytes sit in the entry's own last field: one SHORT at entry + 8. Three LONGs
  // (12 bytes) lie at the stored offset plus 6.
  if (size <= 4) return entry + 8;
  const auto offset = Read(entry + 8, 4);
  // Summed in 64 bits so a large count or offset cannot wrap past the size check.
  if (!offset || kTiffStart + std::uint64_t{*offset} + size > payload_->size()) return std::nullopt;
  return kTiffStart + *offset;
}

std::optional<int> ExifEditor::Orientation() const {
  const auto entry = FindEntry(ifd0_, kOrientation);
  if (!entry) return std::nullopt;
  const auto at = ValueAt(*entry);
  const auto type = Read(*entry + 2, 2);
  if (!at || !type) return std::nullopt;
  const int size = SizeOf(*type);
  const auto raw = Read(*at, size);
  if (!raw) return std::nullopt;
  switch (*type) {
    case kSByte:
      return static_cast<std::int8_t>(*raw);
    case kSShort:
      return static_cast<std::int16_t>(*raw);
    case kSLong:
      return static_cast<std::int32_t>(*raw);
    case kLong:
    case kIfd:
      // Unsigned values above the int range give nothing rather than a negative orientation.
      return *raw > 0x7FFFFFFF ? std::nullopt : std::optional<int>(static_cast<int>(*raw));
    default:
      return static_cast<int>(*raw);
  }
}

void ExifEditor::SetUprightIn(std::size_t ifd) {
  const auto entry = FindEntry(ifd, kOrientation);
  if (!entry) return;
  const auto at = ValueAt(*entry);
  const auto type = Read(*entry + 2, 2);
  // Writes 1 in the value's own width; for a count above 1 only the first value changes.
  if (at && type) Write(*at, SizeOf(*type), 1);
}

void ExifEditor::SetUpright() {
  SetUprightIn(ifd0_);
  if (ifd1_) SetUprightIn(*ifd1_);
}

void ExifEditor::SwapPixelDimensions() {
  if (!exifIfd_) return;
  const auto width = FindEntry(*exifIfd_, kPixelWidth);
  const auto height = FindEntry(*exifIfd_, kPixelHeight);
  if (!width || !height) return;
  // Type, count and value together, so a SHORT and a LONG swap as well.
  std::swap_ranges(payload_->begin() + static_cast<std::ptrdiff_t>(*width + 2),
                   payload_->begin() + static_cast<std::ptrdiff_t>(*width + kEntrySize),
                   payload_->begin() + static_cast<std::ptrdiff_t>(*height + 2));
}

std::optional<ExifEditor::Span> ExifEditor::Thumbnail() const {
  if (!ifd1_) return std::nullopt;
  const auto offsetEntry = FindEntry(*ifd1_, kThumbnailOffset);
  const auto lengthEntry = FindEntry(*ifd1_, kThumbnailLength);
  if (!offsetEntry || !lengthEntry) return std::nullopt;
  const auto offsetAt = ValueAt(*offsetEntry);
  const auto lengthAt = ValueAt(*lengthEntry);
  const auto offsetType = Read(*offsetEntry + 2, 2);
  const auto lengthType = Read(*lengthEntry + 2, 2);
  if (!offsetAt || !lengthAt || !offsetType || !lengthType) return std::nullopt;
  const auto offset = Read(*offsetAt, SizeOf(*offsetType));
  const auto length = Read(*lengthAt, SizeOf(*lengthType));
  if (!offset || !length || *length == 0 ||
      kTiffStart + std::uint64_t{*offset} + *length > payload_->size())
    return std::nullopt;
  return Span{kTiffStart + *offset, *length};
}

bool ExifEditor::ReplaceThumbnail(const std::string& jpeg) {
  const auto old = Thumbnail();
  if (!old) return false;
  // A thumbnail ending the payload is overwritten in place; otherwise the new one is appended, and
  // the old bytes stay but are no longer pointed to.
  const bool last = old->offset + old->length == payload_->size();
  const std::size_t at = last ? old->offset : payload_->size();
  if (at + jpeg.size() > kMaxSegmentPayload) return false;
  // Thumbnail just found both entries and their values, so these lookups yield values.
  const std::size_t offsetEntry = *FindEntry(*ifd1_, kThumbnailOffset);
  const std::size_t lengthEntry = *FindEntry(*ifd1_, kThumbnailLength);
  const std::uint32_t offsetType = *Read(offsetEntry + 2, 2);
  const std::uint32_t lengthType = *Read(lengthEntry + 2, 2);
  const std::size_t offsetAt = *ValueAt(offsetEntry);
  const std::size_t lengthAt = *ValueAt(lengthEntry);
  // The tags must lie before what is cut off, and the new values fit their types, which
  // stay as they are.
  const auto fits = [](std::uint32_t type, std::uint64_t value) {
    return SizeOf(type) == 4 || (SizeOf(type) == 2 && value <= 0xFFFF);
  };
  // Everything from `at` on is cut off, so the entries and their values must end before it. A
  // SHORT takes at most 0xFFFF, so a new offset of 70000 in a SHORT tag is refused.
  if (offsetAt + 4 > at || lengthAt + 4 > at || lengthEntry + kEntrySize > at ||
      offsetEntry + kEntrySize > at || !fits(offsetType, at - kTiffStart) ||
      !fits(lengthType, jpeg.size()))
    return false;
  payload_->resize(at);
  payload_->append(jpeg);
  // The stored offset is relative to the TIFF start, hence minus 6.
  Write(offsetAt, SizeOf(offsetType), static_cast<std::uint32_t>(at - kTiffStart));
  Write(lengthAt, SizeOf(lengthType), static_cast<std::uint32_t>(jpeg.size()));
  return true;
}

void ExifEditor::RemoveThumbnail() {
  if (!ifd1_) return;
  const auto thumbnail = Thumbnail();
  // Zeroing the pointer unlinks IFD1; the thumbnail is cut only when it starts after that pointer,
  // so the pointer itself survives.
  Write(NextPointerOfIfd0(), 4, 0);
  if (thumbnail && thumbnail->offset + thumbnail->length == payload_->size() &&
      thumbnail->offset > NextPointerOfIfd0())
    payload_->resize(thumbnail->offset);
  ifd1_.reset();
}

}  // namespace imaging
