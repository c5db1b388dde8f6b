/*
 * Checks that ContentHasher gives a 128-bit XXH3 digest that does not depend on how the input is
 * split into Update calls. It also checks that HashFile hashes a whole descriptor across several
 * reads, reports progress to its callback, and gives no digest when the callback returns false or
 * the descriptor cannot be read as a file.
 */
#include "fileio/ContentHash.h"

#include "SimulatedBus.h"
#include "TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fileio/UniqueFd.h"

namespace {

// Writes each digest byte in order as two lowercase hex digits, so 16 bytes give 32 characters.
// The 3-byte buffer holds the two digits and the terminator.
std::string Hex(const fileio::ContentDigest& digest) {
  std::string text;
  for (const std::uint8_t byte : digest) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", byte);
    text += pair;
  }
  return text;
}

TEST(ContentHasher, GivesXxh3Of128BitsInCanonicalOrderWhateverThePieces) {
  // The published hash of no bytes at all, most significant byte first.
  EXPECT_EQ(Hex(fileio::ContentHasher().Digest()), "99aa06d3014798d86001c324468d497f");

  const std::string bytes = PictureBytes(5000);
  fileio::ContentHasher whole;
  whole.Update(bytes.data(), bytes.size());
  fileio::ContentHasher pieces;
  // The pieces are 7 bytes each, and min trims the last one: 5000 bytes make 714 full pieces and a
  // final piece of 2 bytes.
  for (std::size_t at = 0; at < bytes.size(); at += 7)
    pieces.Update(bytes.data() + at, std::min<std::size_t>(7, bytes.size() - at));
  EXPECT_EQ(pieces.Digest(), whole.Digest());
  // Update after Digest still changes the result, so a single extra byte must give a different
  // digest.
  pieces.Update("x", 1);
  EXPECT_NE(pieces.Digest(), whole.Digest());
}

TEST(HashFile, HashesTheWholeFileAcrossReadsAndStopsWhenAsked) {
  TempDir dir;
  // 3145739 bytes: 3 MiB plus 11, so the file ends on a partial read.
  const std::string bytes = PictureBytes((3 << 20) + 11);  // more than one read
  const fileio::UniqueFd fd(open(dir.write("f", bytes).c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(fd.IsOpen());
  fileio::ContentHasher expected;
  expected.Update(bytes.data(), bytes.size());

  std::vector<std::uint64_t> seen;
  const auto digest = fileio::HashFile(fd.Get(), [&](std::uint64_t done) {
    seen.push_back(done);
    return true;
  });
  ASSERT_TRUE(digest);
  EXPECT_EQ(*digest, expected.Digest());
  // Progress is reported at least four times, and the last report equals the file size.
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen.back(), bytes.size());

  // A callback that returns false yields no digest.
  EXPECT_FALSE(fileio::HashFile(fd.Get(), [](std::uint64_t) { return false; }));
  const fileio::UniqueFd folder(open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The callback is left out here, so HashFile also runs without one.
  EXPECT_FALSE(fileio::HashFile(folder.Get())) << "a folder cannot be read as a file";
}

}  // namespace
