#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging {

/// A block of memory for picture data. Large blocks are backed by huge pages where the
/// kernel offers them, and a released block goes to a small process-wide cache, so a run of
/// pictures of similar size touches fresh memory only once: touching new memory page by
/// page costs more than decoding on the machines this runs on.
/// A buffer is used by one thread at a time; the cache is shared by every thread. Move-only.
class CPixelBuffer {
public:
  CPixelBuffer() = default;
  ~CPixelBuffer();
  CPixelBuffer(CPixelBuffer&& other) noexcept;
  CPixelBuffer& operator=(CPixelBuffer&& other) noexcept;
  CPixelBuffer(const CPixelBuffer&) = delete;
  CPixelBuffer& operator=(const CPixelBuffer&) = delete;

  /// Makes the buffer hold at least `bytes` bytes (contents undefined). False when the
  /// memory cannot be had; the buffer is then empty.
  bool Allocate(std::size_t bytes);
  /// Gives the memory back to the cache; the buffer is empty afterwards.
  void Release();

  std::uint8_t* Data() const { return data_; }
  /// The size asked for in the last successful Allocate; 0 when empty.
  std::size_t Size() const { return size_; }
  void Swap(CPixelBuffer& other) noexcept;

  /// Unmaps every cached block (for a caller that is done with pictures for a while).
  static void DropCache();

private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace imaging
