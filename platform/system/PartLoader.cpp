/*
 * Builds a module path relative to the shared library that holds an anchor address, opens that
 * module and looks up one symbol in it. Each failure is written to standard error with the path
 * and the loader's reason. The handle from dlopen is never closed, so the module stays loaded.
 */
#include "PartLoader.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace qbsys {
namespace {

void ReportMissingPart(const std::string& path, const char* reason) {
  std::fprintf(stderr, "quillbox: cannot use %s: %s\n", path.c_str(),
               reason != nullptr ? reason : "unknown reason");
}

}  // namespace

void* LoadPartFunction(const void* anchor, const char* folder, const char* file,
                       const char* entry) {
  Dl_info place{};
  if (dladdr(anchor, &place) == 0 || place.dli_fname == nullptr) {
    ReportMissingPart(file, "the place of the library that needs it is unknown");
    return nullptr;
  }
  std::string path = place.dli_fname;
  // For a bare name rfind gives npos, and npos + 1 wraps to 0, so the whole text is erased;
  // "/opt/qb/lib/libqb.so" keeps "/opt/qb/lib/".
  path.erase(path.rfind('/') + 1);  // keeps the folder; nothing of a bare file name
  if (folder != nullptr && *folder != '\0') {
    path += folder;
    path += '/';
  }
  path += file;

  // RTLD_NOW resolves all of the module's symbols here, so a missing dependency fails at this
  // point rather than at a later call.
  void* part = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (part == nullptr) {
    ReportMissingPart(path, dlerror());
    return nullptr;
  }
  void* function = dlsym(part, entry);
  // dlerror is read straight after the failing call, which is the only point where it describes
  // that failure.
  if (function == nullptr) ReportMissingPart(path, dlerror());
  return function;
}

}  // namespace qbsys
