#pragma once

// Builds small JPEG files with a hand-made EXIF segment, in either byte order, for tests and
// fuzz seeds. Layout: FF D8, optional caller segments, APP1 "Exif\0\0" + TIFF header,
// optional raw bytes, IFD0, the Exif sub-directory, the data area, then FF D9.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace exif_fixture {

enum class Ifd { Zero, Exif };

/// IFD0's orientation tag (SHORT, 1 to 8).
inline constexpr uint16_t kOrientationTag = 274;

enum Type : uint16_t {
  kByte = 1,
  kAscii = 2,
  kShort = 3,
  kLong = 4,
  kRational = 5,
  kUndefined = 7,
  kSShort = 8,
  kSRational = 10,
};

/// Encodes numbers in one byte order.
struct Endian {
  bool little;
  std::string U16(uint32_t v) const {
    const char a = static_cast<char>(v & 0xFF), b = static_cast<char>((v >> 8) & 0xFF);
    return little ? std::string{a, b} : std::string{b, a};
  }
  std::string U32(uint32_t v) const {
    std::string out;
    for (int i = 0; i < 4; ++i)
      out += static_cast<char>((v >> (little ? 8 * i : 24 - 8 * i)) & 0xFF);
    return out;
  }
};

/// The bytes of an entry's data, given the TIFF offset where they will lie (needed by data
/// that holds offsets of its own, such as a maker note). The size must not depend on it.
using DataAt = std::function<std::string(uint32_t offset)>;

class ExifBuilder {
public:
  explicit ExifBuilder(bool littleEndian) : e_{littleEndian} {}

  const Endian& endian() const { return e_; }

  /// A raw entry; data of up to 4 bytes is stored inline, longer data in the data area.
  ExifBuilder& Entry(Ifd ifd, uint16_t tag, uint16_t type, uint32_t count, DataAt data) {
    (ifd == Ifd::Zero ? ifd0_ : exif_).push_back({tag, type, count, std::move(data)});
    return *this;
  }
  ExifBuilder& Entry(Ifd ifd, uint16_t tag, uint16_t type, uint32_t count, std::string data) {
    return Entry(ifd, tag, type, count, [data](uint32_t) { return data; });
  }
  ExifBuilder& Short(uint16_t tag, uint16_t value, Ifd ifd = Ifd::Zero) {
    return Entry(ifd, tag, kShort, 1, e_.U16(value));
  }
  ExifBuilder& Long(uint16_t tag, uint32_t value, Ifd ifd = Ifd::Exif) {
    return Entry(ifd, tag, kLong, 1, e_.U32(value));
  }
  ExifBuilder& Rational(uint16_t tag, uint32_t numerator, uint32_t denominator, Ifd ifd = Ifd::Exif,
                        uint16_t type = kRational) {
    return Entry(ifd, tag, type, 1, e_.U32(numerator) + e_.U32(denominator));
  }
  /// An ASCII entry; the count includes the terminating NUL.
  ExifBuilder& Ascii(uint16_t tag, const std::string& text, Ifd ifd = Ifd::Zero) {
    return Entry(ifd, tag, kAscii, static_cast<uint32_t>(text.size() + 1), text + '\0');
  }
  ExifBuilder& Undefined(uint16_t tag, const std::string& bytes, Ifd ifd = Ifd::Exif) {
    return Entry(ifd, tag, kUndefined, static_cast<uint32_t>(bytes.size()), bytes);
  }

  /// The maker note (tag 37500, UNDEFINED) in the Exif sub-directory; its count is its size.
  ExifBuilder& MakerNote(DataAt note) {
    const uint32_t size = static_cast<uint32_t>(note(0).size());
    return Entry(Ifd::Exif, 37500, kUndefined, size, std::move(note));
  }

  /// A thumbnail: IFD1 after the Exif sub-directory (compression 6, offset 513 and length
  /// 514), the JPEG's bytes at the end of the TIFF block.
  ExifBuilder& Thumbnail(std::string jpeg) {
    thumbnail_ = std::move(jpeg);
    return *this;
  }
  /// Leaves out IFD0's pointer to the Exif sub-directory (tag 34665).
  ExifBuilder& WithoutExifPointer() {
    exifPointer_ = false;
    return *this;
  }
  /// Raw bytes between the TIFF header and IFD0.
  ExifBuilder& Prelude(const std::string& bytes) {
    prelude_ = bytes;
    return *this;
  }
  /// Overrides the APP1 length field.
  ExifBuilder& SegmentLength(uint16_t length) {
    segmentLength_ = length;
    hasSegmentLength_ = true;
    return *this;
  }

  std::string Tiff() const {
    const uint32_t ifd0Offset = 8 + static_cast<uint32_t>(prelude_.size());
    std::vector<Item> zero = ifd0_;
    if (exifPointer_) zero.push_back({34665, kLong, 1, nullptr});
    const uint32_t exifOffset = ifd0Offset + DirectorySize(zero);
    const uint32_t ifd1Offset = exifOffset + DirectorySize(exif_);
    const bool thumbnail = !thumbnail_.empty();
    uint32_t dataOffset = ifd1Offset + (thumbnail ? DirectorySize(std::vector<Item>(3)) : 0);

    std::string data;
    auto directory = [&](const std::vector<Item>& items, uint32_t next) {
      std::string out = e_.U16(static_cast<uint32_t>(items.size()));
      for (const Item& item : items) {
        out += e_.U16(item.tag) + e_.U16(item.type) + e_.U32(item.count);
        if (!item.data) {  // the Exif pointer
          out += e_.U32(exifOffset);
          continue;
        }
        const std::string sized = item.data(0);
        if (sized.size() <= 4) {
          out += sized + std::string(4 - sized.size(), '\0');
        } else {
          const uint32_t at = dataOffset + static_cast<uint32_t>(data.size());
          out += e_.U32(at);
          data += item.data(at);
          if (data.size() % 2 != 0) data += '\0';
        }
      }
      return out + e_.U32(next);
    };
    std::string tiff = (e_.little ? std::string("II") : std::string("MM")) + e_.U16(42) +
                       e_.U32(ifd0Offset) + prelude_;
    tiff += directory(zero, thumbnail ? ifd1Offset : 0);
    tiff += directory(exif_, 0);
    if (!thumbnail) return tiff + data;
    // The directories' data come first; the thumbnail follows them, at the very end.
    std::string exifData = data;
    data.clear();
    const uint32_t thumbnailAt = dataOffset + static_cast<uint32_t>(exifData.size());
    std::vector<Item> ifd1 = {
        {259, kShort, 1, [this](uint32_t) { return e_.U16(6); }},
        {513, kLong, 1, [this, thumbnailAt](uint32_t) { return e_.U32(thumbnailAt); }},
        {514, kLong, 1,
         [this](uint32_t) { return e_.U32(static_cast<uint32_t>(thumbnail_.size())); }}};
    tiff += directory(ifd1, 0);
    return tiff + exifData + thumbnail_;
  }

  /// FF E1, the big-endian length, "Exif\0\0" and the TIFF block.
  std::string App1() const {
    const std::string body = std::string("Exif\0\0", 6) + Tiff();
    const uint32_t length = hasSegmentLength_ ? segmentLength_ : body.size() + 2;
    return std::string("\xFF\xE1", 2) + static_cast<char>((length >> 8) & 0xFF) +
           static_cast<char>(length & 0xFF) + body;
  }

  /// A whole file: FF D8, `before`, the APP1 segment, `after`, FF D9.
  std::string Jpeg(const std::string& before = "", const std::string& after = "") const {
    return std::string("\xFF\xD8", 2) + before + App1() + after + std::string("\xFF\xD9", 2);
  }

private:
  struct Item {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    DataAt data;
  };
  static uint32_t DirectorySize(const std::vector<Item>& items) {
    return 2 + 12 * static_cast<uint32_t>(items.size()) + 4;
  }

  Endian e_;
  bool exifPointer_ = true;
  std::string prelude_;
  uint16_t segmentLength_ = 0;
  bool hasSegmentLength_ = false;
  std::vector<Item> ifd0_;
  std::vector<Item> exif_;
  std::string thumbnail_;
};

/// A JPEG segment with a big-endian length, e.g. Segment(0xE1, "http://ns.adobe.com/xap/1.0/").
inline std::string Segment(uint8_t marker, const std::string& body) {
  const size_t length = body.size() + 2;
  return std::string{'\xFF', static_cast<char>(marker), static_cast<char>((length >> 8) & 0xFF),
                     static_cast<char>(length & 0xFF)} +
         body;
}

/// A maker note in the Canon layout: a directory with the camera-settings array (tag 1,
/// SHORT), the firmware (tag 7) and the owner name (tag 9), each left out when empty.
/// Its offsets are TIFF offsets, as the cameras write them.
inline DataAt CanonMakerNote(const Endian& e, const std::vector<uint16_t>& settings,
                             const std::string& firmware, const std::string& owner) {
  return [=](uint32_t offset) {
    struct Tag {
      uint16_t tag, type;
      uint32_t count;
      std::string data;
    };
    std::vector<Tag> tags;
    if (!settings.empty()) {
      std::string array;
      for (uint16_t v : settings) array += e.U16(v);
      tags.push_back({1, kShort, static_cast<uint32_t>(settings.size()), array});
    }
    if (!firmware.empty())
      tags.push_back({7, kAscii, static_cast<uint32_t>(firmware.size() + 1), firmware + '\0'});
    if (!owner.empty())
      tags.push_back({9, kAscii, static_cast<uint32_t>(owner.size() + 1), owner + '\0'});
    uint32_t dataAt = offset + 2 + 12 * static_cast<uint32_t>(tags.size()) + 4;
    std::string directory = e.U16(static_cast<uint32_t>(tags.size())), data;
    for (const Tag& t : tags) {
      directory += e.U16(t.tag) + e.U16(t.type) + e.U32(t.count);
      if (t.data.size() <= 4) {
        directory += t.data + std::string(4 - t.data.size(), '\0');
      } else {
        directory += e.U32(dataAt + static_cast<uint32_t>(data.size()));
        data += t.data;
      }
    }
    return directory + e.U32(0) + data;
  };
}

}  // namespace exif_fixture
