#include "PixelBuffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

namespace imaging {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kSmallPage = 4096;
// Enough for every block of one load-transform-save cycle (pixels, a second set of pixels
// for an in-memory rotation, the encoder's two strips and its output buffer) to be
// found in the cache by the next cycle.
constexpr std::size_t kCacheSlots = 6;

struct CachedBlock {
  std::uint8_t* data = nullptr;
  std::size_t capacity = 0;
};

std::array<CachedBlock, kCacheSlots>& Cache() {
  static std::array<CachedBlock, kCacheSlots> cache;
  return cache;
}
/// Guards the cache: pictures are turned on several threads at once.
std::mutex& CacheMutex() {
  static std::mutex mutex;
  return mutex;
}

void Unmap(std::uint8_t* data, std::size_t capacity) {
  if (data != nullptr) munmap(data, capacity);
}

// Takes the smallest cached block that is large enough, but not one far larger (a strip
// must not take the pixels' block and leave the next picture's pixels to fresh memory).
CachedBlock TakeFromCache(std::size_t bytes) {
  const std::lock_guard lock(CacheMutex());
  const std::size_t largest = bytes + std::max(bytes, kHugePage);
  CachedBlock* best = nullptr;
  for (CachedBlock& block : Cache())
    if (block.data != nullptr && block.capacity >= bytes && block.capacity <= largest &&
        (best == nullptr || block.capacity < best->capacity))
      best = &block;
  if (best == nullptr) return {};
  return std::exchange(*best, CachedBlock{});
}

void PutIntoCache(std::uint8_t* data, std::size_t capacity) {
  CachedBlock unmapped{data, capacity};  // what does not stay, unmapped outside the lock
  {
    const std::lock_guard lock(CacheMutex());
    CachedBlock* slot = nullptr;
    for (CachedBlock& block : Cache())
      if (block.data == nullptr) {
        slot = &block;
        break;
      }
    if (slot == nullptr) {
      // Full: evict the smallest, which is the least likely to serve a later picture.
      slot = &Cache()[0];
      for (CachedBlock& block : Cache())
        if (block.capacity < slot->capacity) slot = &block;
    }
    if (slot->capacity <= capacity) unmapped = std::exchange(*slot, CachedBlock{data, capacity});
  }
  Unmap(unmapped.data, unmapped.capacity);
}

// Blocks of a huge page or more are aligned to huge pages and asked to be backed by them;
// smaller ones (strips, output buffers) take whole small pages only, so they add little to
// the resident memory.
CachedBlock MapBlock(std::size_t bytes) {
  if (bytes < kHugePage) {
    const std::size_t capacity = (bytes + kSmallPage - 1) / kSmallPage * kSmallPage;
    void* raw = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return {};
    return {static_cast<std::uint8_t*>(raw), capacity};
  }
  const std::size_t capacity = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  // Over-map by one huge page so the block can start on a huge-page boundary; the kernel
  // only backs aligned 2 MB ranges with huge pages.
  const std::size_t mapped = capacity + kHugePage;
  void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return {};
  auto* base = static_cast<std::uint8_t*>(raw);
  const auto address = reinterpret_cast<std::uintptr_t>(base);
  const std::size_t lead = (kHugePage - address % kHugePage) % kHugePage;
  if (lead != 0) munmap(base, lead);
  munmap(base + lead + capacity, kHugePage - lead);
  madvise(base + lead, capacity, MADV_HUGEPAGE);
  return {base + lead, capacity};
}

}  // namespace

CPixelBuffer::~CPixelBuffer() { Release(); }

CPixelBuffer::CPixelBuffer(CPixelBuffer&& other) noexcept { Swap(other); }

CPixelBuffer& CPixelBuffer::operator=(CPixelBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    Swap(other);
  }
  return *this;
}

void CPixelBuffer::Swap(CPixelBuffer& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(capacity_, other.capacity_);
}

bool CPixelBuffer::Allocate(std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (data_ != nullptr && capacity_ >= bytes) {
    size_ = bytes;
    return true;
  }
  Release();
  if (bytes > SIZE_MAX - kHugePage) return false;
  CachedBlock block = TakeFromCache(bytes);
  if (block.data == nullptr) block = MapBlock(bytes);
  if (block.data == nullptr) return false;
  data_ = block.data;
  capacity_ = block.capacity;
  size_ = bytes;
  return true;
}

void CPixelBuffer::Release() {
  if (data_ != nullptr) PutIntoCache(data_, capacity_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

void CPixelBuffer::DropCache() {
  std::array<CachedBlock, kCacheSlots> dropped;
  {
    const std::lock_guard lock(CacheMutex());
    dropped = std::exchange(Cache(), {});
  }
  for (const CachedBlock& block : dropped) Unmap(block.data, block.capacity);
}

}  // namespace imaging
