#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace fileio {

/// A content hash: XXH3-128 in its canonical byte order (big-endian), so that it reads the
/// same on every machine and can be stored as it is.
using ContentDigest = std::array<std::uint8_t, 16>;

/// The XXH3-128 hash of a stream of bytes handed over in pieces.
class ContentHasher {
public:
  ContentHasher();
  ~ContentHasher();
  ContentHasher(ContentHasher&&) noexcept;
  ContentHasher& operator=(ContentHasher&&) noexcept;

  void Update(const void* data, std::size_t size);
  /// The hash of every byte handed over so far; more may follow.
  ContentDigest Digest() const;

private:
  struct State;
  std::unique_ptr<State> state_;
};

/// Told the bytes read so far; returns false to stop.
using HashProgress = std::function<bool(std::uint64_t doneBytes)>;

/// The hash of the file open at `fd`, read from its start to its end in large sequential
/// reads, telling `progress` (may be empty) after each. Nothing when a read fails (errno
/// tells why) or progress asked to stop (errno 0).
std::optional<ContentDigest> HashFile(int fd, const HashProgress& progress = {});

}  // namespace fileio
