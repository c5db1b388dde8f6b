/*
 * Implements CPicture. Load checks the file and its header and keeps the file open. Decode later
 * fills pooled pixel memory from it once, while a CPageWarmer faults the pages in. Transforms only
 * compose into pending_ and update layout_ and the densities. GetRow applies pending_ to the
 * pixels in memory; SaveTo leaves them as stored and lets a CStripGatherer hand the encoder placed
 * strips. Destroy resets every field but quality_, and each failed load or decode calls it, so a
 * failure leaves the picture empty.
 */
#include "Picture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <utility>

#include "PageWarmer.h"
#include "StripGatherer.h"
#include "fileio/AtomicFileWriter.h"

namespace imaging {

namespace {

// Scratch buffer the encoder writes through, 256 KiB.
constexpr std::size_t kOutputBufferSize = std::size_t{256} << 10;
// Row pointers handed to PlaceRows per call when the axes swap, held in a stack array of this
// size.
constexpr int kBandRows = 64;
// Hidden names of pictures being saved, beside the file they replace.
constexpr char kTempPrefix[] = ".qbimage-";

// Opens a regular file for reading; none when it cannot, or it is something else.
fileio::UniqueFd OpenRegularFile(const char* path) {
  fileio::UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
  struct stat info {};
  // A failed fstat or a non-regular file closes the descriptor, so Load(UniqueFd) returns false.
  if (fd.IsOpen() && (fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode))) fd.Reset();
  return fd;
}

// A JPEG starts with SOI followed by a marker; nothing else is a picture for this kit.
bool StartsLikeJpeg(int fd) {
  // pread at offset 0 leaves the file position alone; a file under three bytes fails.
  std::uint8_t start[3] = {};
  return pread(fd, start, sizeof start, 0) == static_cast<ssize_t>(sizeof start) &&
         start[0] == 0xFF && start[1] == 0xD8 && start[2] == 0xFF;
}

// Without a density the default is used. JFIF unit 2 is dots per cm: 100 becomes lround(254.0) =
// 254. The clamp turns 0 into 1.
int DotsPerInch(const JpegHeader& header, int value) {
  if (!header.hasDensity) return CPicture::kDefaultDensity;
  if (header.densityUnit == 2) value = static_cast<int>(std::lround(value * 2.54));
  return std::clamp(value, 1, 65535);
}

}  // namespace

CPicture::CPicture(int) {}

CPicture::~CPicture() { Destroy(); }

void CPicture::Destroy() {
  state_ = State::Empty;
  file_.Reset();
  pixels_.Release();
  header_ = {};
  pending_ = {};
  layout_ = {};
  densityX_ = densityY_ = 0;
  segments_.clear();
  keepSegments_ = false;
}

std::int64_t CPicture::MemoryFor(const JpegHeader& header) {
  const std::int64_t pixels =
      std::int64_t{header.width} * header.height * std::int64_t{header.components};
  // 4000x3000 RGB: 36,000,000 bytes; a progressive picture adds its coefficient bytes, a baseline
  // one nothing.
  return pixels + (header.progressive ? static_cast<std::int64_t>(header.coefficientBytes) : 0);
}

bool CPicture::Load(const char* path, int imageType) {
  Destroy();
  if (path == nullptr || *path == '\0') return false;
  if (imageType != kTypeUnknown && imageType != kTypeJpeg) return false;
  return Load(OpenRegularFile(path));
}

bool CPicture::Load(fileio::UniqueFd file) {
  Destroy();
  file_ = std::move(file);
  if (!file_.IsOpen()) return false;
  // The size product is taken in 64 bits, so huge dimensions cannot overflow past the limits.
  if (!StartsLikeJpeg(file_.Get()) || !ReadJpegHeader(file_.Get(), &header_) ||
      std::int64_t{header_.width} * header_.height > kMaxPixels ||
      MemoryFor(header_) > kMaxMemoryBytes) {
    Destroy();
    return false;
  }
  state_ = State::Compressed;
  layout_ = {
      header_.width, header_.height, header_.components,
      static_cast<std::size_t>(header_.width) * static_cast<std::size_t>(header_.components)};
  densityX_ = DotsPerInch(header_, header_.densityX);
  densityY_ = DotsPerInch(header_, header_.densityY);
  return true;
}

void CPicture::ReleaseCachedMemory() { CPixelBuffer::DropCache(); }

void CPicture::SetJpegQuality(std::uint8_t quality) {
  quality_ = std::min<std::uint8_t>(quality, 100);
}

bool CPicture::Transform(PictureTransform transform) {
  if (state_ == State::Empty) return false;
  const PixelPlacement placement = PixelPlacement::Of(transform);
  // Placements are composed, not applied; only an axis swap changes width, height, stride and
  // density.
  pending_ = pending_.Then(placement);
  if (placement.swapAxes) {
    std::swap(layout_.width, layout_.height);
    layout_.stride =
        static_cast<std::size_t>(layout_.width) * static_cast<std::size_t>(layout_.components);
    std::swap(densityX_, densityY_);
  }
  return true;
}

PixelLayout CPicture::StoredLayout() const {
  // The pixels still lie as before pending_, so a swapping placement is undone here for size and
  // stride.
  if (!pending_.swapAxes) return layout_;
  return {layout_.height, layout_.width, layout_.components,
          static_cast<std::size_t>(layout_.height) * static_cast<std::size_t>(layout_.components)};
}

bool CPicture::Decode() {
  // Already decoded is success; an empty picture fails.
  if (state_ != State::Compressed) return state_ == State::Decoded;
  const PixelLayout stored = StoredLayout();
  bool ok = pixels_.Allocate(stored.stride * static_cast<std::size_t>(stored.height));
  if (ok) {
    CPageWarmer warmer;
    warmer.Start(pixels_.Data(), pixels_.Size());
    // libjpeg may take what the pixels leave of the bound.
    const std::int64_t pixelBytes =
        std::int64_t{header_.width} * header_.height * header_.components;
    // Load refused MemoryFor above the bound, so the limit is positive. 4000x3000 RGB: 805,306,368
    // - 36,000,000 + 8,388,608 = 777,694,976 bytes for libjpeg.
    ok = DecodeJpeg(file_.Get(), header_, pixels_.Data(), stored.stride,
                    static_cast<std::size_t>(kMaxMemoryBytes - pixelBytes + kLibjpegSlackBytes));
    // The warmer is stopped before Destroy can release the memory it touches.
    warmer.Finish();
  }
  if (!ok) {
    Destroy();
    return false;
  }
  // The pixels are now the only copy; the file is no longer needed.
  file_.Reset();
  state_ = State::Decoded;
  return true;
}

bool CPicture::ApplyPending() {
  if (pending_.IsIdentity()) return true;
  const PixelLayout stored = StoredLayout();
  if (!pending_.swapAxes) {
    // Without a swap the size is unchanged, so the pixels are placed within their own buffer.
    PlaceInPlace(pending_, stored, pixels_.Data());
  } else {
    CPixelBuffer target;
    // On failure pending_ and the pixels stay as they were.
    if (!target.Allocate(layout_.stride * static_cast<std::size_t>(layout_.height))) return false;
    const std::uint8_t* rows[kBandRows];
    for (int first = 0; first < stored.height; first += kBandRows) {
      const int count = std::min(kBandRows, stored.height - first);
      for (int i = 0; i < count; ++i)
        rows[i] = pixels_.Data() + static_cast<std::size_t>(first + i) * stored.stride;
      PlaceRows(pending_, stored.components, stored.width, stored.height, first, count, rows,
                target.Data(), layout_.stride);
    }
    // The old pixels go with target when it is destroyed.
    pixels_.Swap(target);
  }
  pending_ = {};
  return true;
}

const std::uint8_t* CPicture::GetRow(int y) {
  // After this, pending_ is identity, so a later SaveTo encodes the rows directly.
  if (y < 0 || y >= layout_.height || !Decode() || !ApplyPending()) return nullptr;
  return pixels_.Data() + static_cast<std::size_t>(y) * layout_.stride;
}

void CPicture::KeepSegments(std::vector<JpegSegment> segments) {
  segments_ = std::move(segments);
  keepSegments_ = true;
}

bool CPicture::Save(const char* path, int imageType) {
  if (path == nullptr || *path == '\0' || imageType != kTypeJpeg) return false;
  if (!Decode()) return false;
  fileio::AtomicFileWriter file(kTempPrefix);
  if (!file.Create(path, fileio::CommitMode::kReplace)) return false;
  // Commit renames over path only after the whole encode succeeded.
  return SaveTo(file.Descriptor()) && file.Commit();
}

bool CPicture::SaveTo(int fd) {
  if (!Decode()) return false;
  CPixelBuffer output;
  if (!output.Allocate(kOutputBufferSize)) return false;
  // The placed rows are gathered beside the encoder; without a placement they are in
  // memory in order already.
  CStripGatherer gatherer(pending_, StoredLayout(), pixels_.Data(), layout_);
  const JpegStripSource strips = gatherer.Source();
  // The gatherer runs only when there is a placement to apply.
  if (!pending_.IsIdentity() && !gatherer.Start()) return false;
  JpegEncodeJob job;
  job.pixels = pixels_.Data();
  job.strips = pending_.IsIdentity() ? nullptr : &strips;
  job.layout = layout_;
  job.quality = quality_;
  job.densityX = densityX_;
  job.densityY = densityY_;
  job.outputBuffer = output.Data();
  job.outputBufferSize = output.Size();
  job.segments = keepSegments_ ? &segments_ : nullptr;
  const bool encoded = EncodeJpeg(job, fd);
  // Waits for the gatherer before returning, as its strips read pixels_.
  gatherer.Finish();
  return encoded;
}

}  // namespace imaging
