#pragma once

namespace qbsys {

/// Returns the function `entry` of the part `file`: a shared module kept in `folder`, a
/// path relative to the folder of the shared library that holds `anchor` (any address
/// inside the caller's library; an empty `folder` is that folder itself), so an installed
/// tree or a build tree finds its own parts wherever it lies. The part is loaded with its
/// symbols kept to itself and stays loaded for the rest of the process. Null when the
/// library's place is unknown, the part cannot be loaded or it lacks the function; the file
/// and the loader's reason then go to standard error. Callers keep the result, so each part
/// is looked for (and reported) once.
void* LoadPartFunction(const void* anchor, const char* folder, const char* file, const char* entry);

/// For a part whose function `entry` takes nothing and returns its table of functions: that
/// table, or null as LoadPartFunction fails.
template <typename Table>
const Table* LoadPartTable(const void* anchor, const char* folder, const char* file,
                           const char* entry) {
  using Entry = const Table* (*)();
  const auto function = reinterpret_cast<Entry>(LoadPartFunction(anchor, folder, file, entry));
  return function != nullptr ? function() : nullptr;
}

}  // namespace qbsys
