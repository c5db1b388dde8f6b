#include "fileio/ContentHash.h"

#include <fcntl.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <new>
#include <tuple>
#include <vector>

namespace fileio {
namespace {

// Large enough that the system call per read costs nothing beside the data, small enough
// that progress moves several times within a picture.
constexpr std::size_t kReadBytes = 1 << 20;

}  // namespace

struct ContentHasher::State {
  State() : xxh(XXH3_createState()) {
    if (xxh == nullptr) throw std::bad_alloc();
    XXH3_128bits_reset(xxh);
  }
  ~State() { XXH3_freeState(xxh); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  XXH3_state_t* xxh;
};

ContentHasher::ContentHasher() : state_(std::make_unique<State>()) {}
ContentHasher::~ContentHasher() = default;
ContentHasher::ContentHasher(ContentHasher&&) noexcept = default;
ContentHasher& ContentHasher::operator=(ContentHasher&&) noexcept = default;

void ContentHasher::Update(const void* data, std::size_t size) {
  if (size > 0) XXH3_128bits_update(state_->xxh, data, size);
}

ContentDigest ContentHasher::Digest() const {
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state_->xxh));
  ContentDigest digest;
  static_assert(sizeof canonical.digest == std::tuple_size_v<ContentDigest>);
  std::copy(std::begin(canonical.digest), std::end(canonical.digest), digest.begin());
  return digest;
}

std::optional<ContentDigest> HashFile(int fd, const HashProgress& progress) {
  // Read once, front to back: the kernel may read far ahead and drop what was read.
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  std::vector<unsigned char> buffer(kReadBytes);
  ContentHasher hasher;
  std::uint64_t done = 0;
  for (;;) {
    const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return hasher.Digest();
    hasher.Update(buffer.data(), static_cast<std::size_t>(got));
    done += static_cast<std::uint64_t>(got);
    if (progress && !progress(done)) {
      errno = 0;
      return std::nullopt;
    }
  }
}

}  // namespace fileio
