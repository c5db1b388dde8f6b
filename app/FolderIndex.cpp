#include "FolderIndex.h"

#include "FolderListings.h"
#include "PrefetchLines.h"
#include "TaskThread.h"
#include "fileio/AtomicFileWriter.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <new>
#include <utility>

namespace {

// Prefixes of the temporary files that the SDK's copies and the turned pictures are written
// under beside their final names.
constexpr std::string_view kSdkPrefix = ".cdsdk-";
constexpr std::string_view kTurnPrefix = ".qbimage-";
// mkstemp's letters, which an older SDK put after its prefix, six of them, with no process id.
constexpr std::string_view kTempLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool IsOldSdkTempName(std::string_view name) {
  return name.size() == kSdkPrefix.size() + 6 && name.starts_with(kSdkPrefix) &&
         name.find_first_not_of(kTempLetters, kSdkPrefix.size()) == std::string_view::npos;
}

/// Whether `name` in the folder `folderFd` is a temporary file a writer left behind.
bool IsLeftover(int folderFd, const std::string& name) {
  if (!IsOldSdkTempName(name))
    return fileio::AtomicFileWriter::IsLeftover(folderFd, name.c_str(), kSdkPrefix) ||
           fileio::AtomicFileWriter::IsLeftover(folderFd, name.c_str(), kTurnPrefix);
  // Only older versions wrote such names; there is no process id to ask.
  struct stat info {};
  return ::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

/// Where the extension of `name` starts; a name whose only '.' is its first character has
/// none, so ".profile" numbers as ".profile (2)".
std::string::size_type ExtensionStart(const std::string& name) {
  const std::string::size_type dot = name.rfind('.');
  return dot == 0 || dot == std::string::npos ? name.size() : dot;
}

}  // namespace

CFolderIndex::CFolderIndex(const std::string& folder, CTaskThread& reader, Leftovers leftovers,
                           CFolderListings* listings)
    : CFolderIndex(fileio::UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
                   &reader, leftovers, listings) {}

CFolderIndex::CFolderIndex(fileio::UniqueFd folder, CTaskThread* reader, Leftovers leftovers,
                           CFolderListings* listings)
    : m_folderFd(folder.Release()), m_leftovers(leftovers), m_listings(listings) {
  if (m_folderFd < 0) {
    m_listState = kListed;
    return;
  }
  if (reader != nullptr)
    m_read = reader->Post(std::packaged_task<void()>([this] { ReadFolder(); }));
}

void CFolderIndex::ReadTogether(std::vector<CFolderIndex*> indexes, CTaskThread& reader) {
  reader.Post(std::packaged_task<void()>([indexes = std::move(indexes)] {
    // Every walk waiting for a listing is told, even when one listing fails.
    std::exception_ptr failure;
    for (CFolderIndex* index : indexes) {
      try {
        index->ListAndTell();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    if (failure) std::rethrow_exception(failure);
    for (CFolderIndex* index : indexes) index->ReadFacts();
  }));
}

CFolderIndex::~CFolderIndex() {
  m_stopReading = true;
  if (m_read.valid()) m_read.wait();
  if (m_folderFd >= 0) ::close(m_folderFd);
}

void CFolderIndex::PrefetchFields() const { PrefetchLines(&m_folderFd, &m_nextGuess + 1); }

void CFolderIndex::PrefetchFiles() const {
  if (m_listState.load(std::memory_order_acquire) == kListed)
    PrefetchLines(m_files.get(), m_files.get() + m_fileCount);
}

void CFolderIndex::ReadFolder() {
  ListAndTell();
  ReadFacts();
}

bool CFolderIndex::ListAndTell() {
  std::uint8_t unlisted = kUnlisted;
  if (!m_listState.compare_exchange_strong(unlisted, kListing, std::memory_order_acquire))
    return false;
  // The walk waits for the listing, so it is told even when the listing ran out of memory.
  const auto tellListed = [this] {
    m_listState.store(kListed, std::memory_order_release);
    m_listState.notify_all();
  };
  try {
    List();
  } catch (...) {
    tellListed();
    throw;
  }
  tellListed();
  RemoveLeftovers();
  return true;
}

void CFolderIndex::WaitForListing() const {
  for (std::uint8_t state = m_listState.load(std::memory_order_acquire); state != kListed;
       state = m_listState.load(std::memory_order_acquire))
    m_listState.wait(state, std::memory_order_acquire);
}

void CFolderIndex::ReadFacts(const std::atomic<bool>* stop) {
  WaitForListing();  // by the walk, when it came first
  for (std::size_t i = 0; i < m_fileCount && !m_stopReading.load(std::memory_order_relaxed) &&
                          (stop == nullptr || !stop->load(std::memory_order_relaxed));
       ++i) {
    // A file the walk is reading or has read is left to it.
    if (m_files[i].state.load(std::memory_order_relaxed) == FileFacts::kUnread) Read(m_files[i]);
  }
}

void CFolderIndex::List() {
  // The names are kept sorted with the listing, which the next walk takes as it is while
  // the folder did not change; lookups go on through the descriptor.
  const std::shared_ptr<const CFolderListings::Listing> listing =
      CFolderListings::Of(m_listings, m_folderFd);
  m_files = std::make_unique<FileFacts[]>(listing->size());
  m_fileCount = listing->size();
  for (std::size_t i = 0; i < m_fileCount; ++i) {
    const auto& [name, type] = (*listing)[i];
    m_files[i].name = name;
    if (m_leftovers == Leftovers::kRemove && (type == DT_REG || type == DT_UNKNOWN) &&
        (name.starts_with(kSdkPrefix) || name.starts_with(kTurnPrefix)))
      m_leftoverNames.push_back(name);
  }
}

void CFolderIndex::RemoveLeftovers() {
  // Their names start with '.', which no camera picture's name does, so the listing keeps
  // them: it never offers such a name.
  for (const std::string& name : m_leftoverNames)
    if (IsLeftover(m_folderFd, name)) ::unlinkat(m_folderFd, name.c_str(), 0);
  m_leftoverNames.clear();
}

void CFolderIndex::WaitUntilListed() {
  if (m_listState.load(std::memory_order_acquire) == kListed) return;
  // A reader that has not begun the listing may be waiting for a processor: the walk lists
  // the folder itself. A listing that ran out of memory leaves the names it had.
  try {
    ListAndTell();
  } catch (const std::bad_alloc&) {
  }
  WaitForListing();
}

CFolderIndex::Facts CFolderIndex::Read(FileFacts& file) const {
  const auto readNow = [&] {
    Facts facts;
    struct stat info {};
    if (::fstatat(m_folderFd, file.name.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode)) {
      facts.regular = true;
      facts.modifiedTime = info.st_mtim.tv_sec;
      facts.modifiedNs =
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
      facts.sizeBytes = static_cast<std::uint64_t>(info.st_size);
    }
    return facts;
  };
  std::uint8_t state = FileFacts::kUnread;
  if (file.state.compare_exchange_strong(state, FileFacts::kReading, std::memory_order_acquire)) {
    file.facts = readNow();
    file.state.store(FileFacts::kRead, std::memory_order_release);
    return file.facts;
  }
  if (state == FileFacts::kRead) return file.facts;
  // The other thread is reading this file: reading it again costs less than waiting for a
  // thread that may be waiting for a processor.
  return readNow();
}

std::optional<std::string> CFolderIndex::OriginalOf(const std::string& name) {
  const std::string::size_type extension = ExtensionStart(name);
  if (extension < 4 || name[extension - 1] != ')') return std::nullopt;
  const std::string::size_type open = name.rfind(" (", extension - 1);
  if (open == std::string::npos || open == 0) return std::nullopt;
  const std::string digits = name.substr(open + 2, extension - 1 - (open + 2));
  if (digits.empty() || digits.size() > 9 || digits[0] == '0' ||
      digits.find_first_not_of("0123456789") != std::string::npos || digits == "1")
    return std::nullopt;
  return name.substr(0, open) + name.substr(extension);
}

std::string CFolderIndex::NumberedName(const std::string& name, unsigned number) {
  const std::string::size_type extension = ExtensionStart(name);
  std::string numbered = name.substr(0, extension);
  numbered.append(" (").append(std::to_string(number)).append(")").append(name, extension);
  return numbered;
}

std::size_t CFolderIndex::FirstNotBefore(std::string_view name) const {
  const FileFacts* files = m_files.get();
  return static_cast<std::size_t>(
      std::lower_bound(
          files, files + m_fileCount, name,
          [](const FileFacts& file, std::string_view wanted) { return file.name < wanted; }) -
      files);
}

std::size_t CFolderIndex::Find(std::string_view name) const {
  // Cameras hand out their pictures in name order, the order of the listing: the file after
  // the last one found is looked at first.
  if (m_nextGuess < m_fileCount && m_files[m_nextGuess].name == name) return m_nextGuess++;
  const std::size_t index = FirstNotBefore(name);
  if (index >= m_fileCount || m_files[index].name != name) return kNone;
  m_nextGuess = index + 1;
  return index;
}

bool CFolderIndex::Taken(const std::string& name) const {
  return Find(name) != kNone || m_added.contains(name);
}

std::optional<std::string> CFolderIndex::TakeSamePicture(const std::string& name,
                                                         std::int64_t modifiedTime,
                                                         std::uint64_t sizeBytes) {
  WaitUntilListed();
  if (modifiedTime == 0) return std::nullopt;
  // The candidates in name order: the file `name` and its "stem (n).ext" copies, which all
  // start with "stem (" and so lie side by side in the listing.
  const std::string copies = name.substr(0, ExtensionStart(name)) + " (";
  const std::size_t first = FirstNotBefore(copies);
  std::size_t last = first;
  while (last < m_fileCount && m_files[last].name.starts_with(copies)) ++last;
  const std::size_t itself = Find(name);
  const auto matches = [&](std::size_t index) {
    FileFacts& file = m_files[index];
    if (file.matched) return false;
    const Facts facts = Read(file);
    if (!facts.regular || facts.modifiedTime != modifiedTime || facts.sizeBytes != sizeBytes)
      return false;
    file.matched = true;
    return true;
  };
  if (itself != kNone && itself < first && matches(itself)) return name;
  for (std::size_t index = first; index < last; ++index)
    if (OriginalOf(m_files[index].name) == name && matches(index)) return m_files[index].name;
  if (itself != kNone && itself >= last && matches(itself)) return name;
  return std::nullopt;
}

bool CFolderIndex::TakeRecordedCopy(std::string_view name, std::uint64_t sizeBytes,
                                    std::int64_t modifiedNs) {
  WaitUntilListed();
  const std::size_t index = Find(name);
  if (index == kNone || m_files[index].matched) return false;
  FileFacts& file = m_files[index];
  const Facts facts = Read(file);
  if (!facts.regular || facts.sizeBytes != sizeBytes || facts.modifiedNs != modifiedNs)
    return false;
  file.matched = true;
  return true;
}

std::string CFolderIndex::FreeName(const std::string& name) {
  WaitUntilListed();
  if (!Taken(name)) return name;
  // Numbers below the remembered one were taken already: each is tried once per walk.
  unsigned& number = m_nextNumber.try_emplace(name, 2).first->second;
  for (;; ++number) {
    std::string candidate = NumberedName(name, number);
    if (!Taken(candidate)) return candidate;
  }
}

void CFolderIndex::AddTaken(const std::string& name) {
  WaitUntilListed();
  m_added.insert(name);
}
