#include "DisplayMode.h"

#include <QGuiApplication>
#include <QScreen>

#include <optional>

namespace qbsys {
namespace {

std::optional<DisplayModeOverride> g_override;

}  // namespace

bool QueryDisplayMode(DisplayMode* mode) {
  if (mode == nullptr) return false;
  if (g_override) {
    if (g_override->fails) return false;
    *mode = g_override->mode;
    return true;
  }
  // A plain QCoreApplication has no screens; asking QGuiApplication then is not allowed.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return false;
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return false;
  const qreal ratio = screen->devicePixelRatio();
  mode->bitsPerPixel = screen->depth();
  mode->refreshHz = qRound(screen->refreshRate());
  mode->width = qRound(screen->size().width() * ratio);
  mode->height = qRound(screen->size().height() * ratio);
  return true;
}

void SetDisplayModeOverride(const DisplayModeOverride* override) {
  if (override == nullptr)
    g_override.reset();
  else
    g_override = *override;
}

}  // namespace qbsys
