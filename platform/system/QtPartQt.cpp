// The part itself: the queries answered through Qt.
#include "QtPart.h"

#include "DisplayMode.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>

namespace {

bool QueryPrimaryScreen(qbsys::DisplayMode* mode) {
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

std::string PicturesFolder() {
  // Qt reads the XDG user-dirs file and falls back to ~/Pictures, as desktop programs do.
  return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const qbsys::QtPart* qbsys_qt_part() {
  static constexpr qbsys::QtPart kTable{&QueryPrimaryScreen, &PicturesFolder};
  return &kTable;
}
