#pragma once

#include <span>

namespace fileio {

/// Whether syncfs on the file system of `fd` leaves every file on it as fsync of each would:
/// the local file systems with a journal or their own log (ext4, XFS, Btrfs, F2FS), whose
/// flush writes and waits for all data and metadata, commits them and empties the disk's
/// cache, and which report write errors through it. FAT, FUSE and network file systems may
/// leave data in a cache or on a server; their files are flushed one by one.
bool SyncfsFlushesEverything(int fd);

/// Flushes the folders open as `folders` (descriptors of folders, -1 skipped) so that their
/// entries outlast a power cut: a file system that holds two or more of them with one
/// syncfs where that stands for each folder's fsync (see SyncfsFlushesEverything), every
/// other folder, and each folder of a file system whose syncfs failed, with its own fsync.
/// False when a folder could not be flushed.
bool FlushFolders(std::span<const int> folders);

}  // namespace fileio
