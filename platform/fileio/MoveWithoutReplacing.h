#pragma once

namespace fileio {

/// Gives the file at `from` the name `to` unless `to` exists (false, errno EEXIST). Uses the
/// kernel's no-replace rename, and where the file system does not offer it a hard link
/// (which fails on a taken name as well) followed by removing the old name; when the old
/// name cannot be removed the link is undone and the move fails, so the file never ends
/// under both names.
bool MoveWithoutReplacing(const char* from, const char* to);

}  // namespace fileio
