/*
 * Keeps a process-wide registry from generated class names to whether the class was given a
 * background brush. CWnd::CreateEx consults it to decide whether Qt should erase a window before
 * painting it.
 */
#include "WindowClasses.h"

#include <cstdint>
#include <map>
#include <string>

namespace {

struct WndClass {
  bool hasBackground = false;
};

std::map<std::string, WndClass>& WndClasses() {
  static auto* classes = new std::map<std::string, WndClass>;  // lives for the process
  return *classes;
}

}  // namespace

const char* AfxRegisterWndClass(UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
  // The name encodes the style and the three handle values in decimal; style 3 with null handles
  // gives "QbWnd:3:0:0:0". The same arguments give the same name, so registering twice reuses one
  // entry. The returned pointer stays valid because map nodes never move and the map is never
  // freed.
  const std::string name = "QbWnd:" + std::to_string(classStyle) + ":" +
                           std::to_string(reinterpret_cast<std::uintptr_t>(cursor)) + ":" +
                           std::to_string(reinterpret_cast<std::uintptr_t>(background)) + ":" +
                           std::to_string(reinterpret_cast<std::uintptr_t>(icon));
  auto [entry, added] = WndClasses().try_emplace(name);
  entry->second.hasBackground = background != nullptr;
  return entry->first.c_str();
}

bool WndClassHasBackground(const char* className) {
  // A null or unknown class name counts as having a background, so only a class registered with a
  // null brush turns off erasing.
  if (className == nullptr) return true;
  const auto found = WndClasses().find(className);
  return found == WndClasses().end() || found->second.hasBackground;
}
