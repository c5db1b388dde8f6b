/*
 * Serves byte lookups of a JPEG file from two in-memory stretches and reads the file with pread
 * only for bytes that neither stretch holds. Hold fills m_held once with a range the caller
 * chooses. At looks in m_held, then in m_recent, and otherwise reads a 4 KB to 64 KB stretch into
 * m_recent, replacing what it held, so a span from At lasts only until the next At or Copy. Copy
 * walks At piece by piece into the caller's buffer, and every read goes through Read, which keeps
 * positions inside the length given at construction.
 */
#include "exif/JpegBytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace quillbox::exif {
namespace {

// A byte outside the held stretch is read with its neighbours: at least a page, so walking
// from marker to marker takes few reads, and at most 64 KB, so a search through the file
// keeps to a small buffer.
constexpr std::size_t kSmallestRead = 4096;
constexpr std::size_t kLargestRead = 65536;

}  // namespace

// The stretch is emptied before allocating, so a failed allocation leaves it empty at other's
// start rather than half-copied; an empty other gives an empty stretch without any allocation.
bool CJpegBytes::Stretch::CopyFrom(const Stretch& other) {
  start = other.start;
  size = 0;
  bytes.reset();
  if (other.size == 0) return true;
  bytes.reset(new (std::nothrow) unsigned char[other.size]);
  if (bytes == nullptr) return false;
  std::memcpy(bytes.get(), other.bytes.get(), other.size);
  size = other.size;
  return true;
}

CJpegBytes::CJpegBytes(fileio::UniqueFd file, int length)
    : m_file(std::move(file)), m_length(std::max(length, 0)) {}

// Reads use pread, which takes its own position, so the duplicate descriptor sharing the
// original's file offset disturbs neither object; a failed duplicate or a failed copy of m_held
// leaves this copy closed.
CJpegBytes::CJpegBytes(const CJpegBytes& other)
    : m_file(other.m_file.IsOpen() ? ::fcntl(other.m_file.Get(), F_DUPFD_CLOEXEC, 0) : -1),
      m_length(other.m_length) {
  if (!m_held.CopyFrom(other.m_held)) m_file.Reset();
}

bool CJpegBytes::Read(long long position, std::size_t count, Stretch& stretch) const {
  if (position < 0 || position >= m_length) return false;
  // The count is cut to what remains of the file: position 100 with count 4096 in a 1000-byte file
  // reads 900 bytes.
  count = static_cast<std::size_t>(
      std::min<long long>(static_cast<long long>(count), m_length - position));
  std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[count]);
  if (bytes == nullptr) return false;
  std::size_t got = 0;
  while (got < count) {
    const ssize_t read = ::pread(m_file.Get(), bytes.get() + got, count - got,
                                 static_cast<off_t>(position + static_cast<long long>(got)));
    // A read interrupted by a signal is retried; any other error, or the end of the file, fails
    // the whole read.
    if (read < 0 && errno == EINTR) continue;
    if (read <= 0) return false;  // an error, or the file is shorter than it was
    got += static_cast<std::size_t>(read);
  }
  // The stretch is replaced only after the whole read succeeded, so a failed read leaves its
  // former bytes in place.
  stretch.start = position;
  stretch.size = count;
  stretch.bytes = std::move(bytes);
  return true;
}

bool CJpegBytes::Hold(long long position, long long end) {
  position = std::max(position, 0LL);
  end = std::min<long long>(end, m_length);
  // An empty or inverted range, after cutting to the file, succeeds without touching m_held.
  if (end <= position) return true;
  return Read(position, static_cast<std::size_t>(end - position), m_held);
}

std::span<const unsigned char> CJpegBytes::At(long long position, std::size_t wanted) const {
  if (position < 0 || position >= m_length || wanted == 0) return {};
  // m_held is tried first, and m_recent only serves bytes that m_held does not cover.
  for (const Stretch* stretch : {&m_held, static_cast<const Stretch*>(&m_recent)}) {
    if (!stretch->Holds(position)) continue;
    const auto offset = static_cast<std::size_t>(position - stretch->start);
    return {stretch->bytes.get() + offset, std::min(wanted, stretch->size - offset)};
  }
  // A 2-byte lookup reads 4096 bytes, so the next marker is likely already in m_recent; a
  // 100000-byte lookup reads 65536 bytes and returns that many.
  if (!Read(position, std::clamp(wanted, kSmallestRead, kLargestRead), m_recent)) return {};
  return {m_recent.bytes.get(), std::min(wanted, m_recent.size)};
}

bool CJpegBytes::Copy(long long position, std::size_t count, unsigned char* out) const {
  // The whole range is checked against the file length before anything is written to out.
  if (position < 0 || static_cast<long long>(count) > m_length - position) return false;
  while (count > 0) {
    // Each piece ends where a stretch ends, so a range that crosses the end of m_held takes more
    // than one piece.
    const std::span<const unsigned char> piece = At(position, count);
    if (piece.empty()) return false;
    std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
    position += static_cast<long long>(piece.size());
    count -= piece.size();
  }
  return true;
}

}  // namespace quillbox::exif
