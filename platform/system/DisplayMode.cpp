#include "DisplayMode.h"

#include "QtPart.h"

#include <link.h>

#include <cstring>
#include <optional>

namespace qbsys {
namespace {

std::optional<DisplayModeOverride> g_override;

/// True once the process has Qt Gui mapped, by linking or by loading a part that needs it.
bool QtGuiIsLoaded() {
  const auto visit = [](dl_phdr_info* object, size_t, void*) -> int {
    return object->dlpi_name != nullptr &&
           std::strstr(object->dlpi_name, "/libQt6Gui.so") != nullptr;
  };
  return dl_iterate_phdr(visit, nullptr) != 0;
}

}  // namespace

bool QueryDisplayMode(DisplayMode* mode) {
  if (mode == nullptr) return false;
  if (g_override) {
    if (g_override->fails) return false;
    *mode = g_override->mode;
    return true;
  }
  // Only a Qt GUI application knows the display. A process without Qt Gui has none, and
  // loading Qt just to learn that would cost every other program Qt's start-up.
  if (!QtGuiIsLoaded()) return false;
  const QtPart* part = LoadQtPart();
  return part != nullptr && part->queryPrimaryScreen(mode);
}

void SetDisplayModeOverride(const DisplayModeOverride* override) {
  if (override == nullptr)
    g_override.reset();
  else
    g_override = *override;
}

}  // namespace qbsys
