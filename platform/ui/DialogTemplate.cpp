#include "DialogTemplate.h"

#include <QFontMetrics>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// MulDiv: value * numerator / denominator, rounded half away from zero.
int MulDiv(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : (product - half) / denominator);
}

}  // namespace

void InstallFontSubstitutes() {
  // The classic Windows faces are missing on Linux; Liberation Sans (Arial's metrics) keeps
  // texts the size they were laid out for.
  static const bool installed = [] {
    const QStringList sans{"Liberation Sans", "Arimo"};
    QFont::insertSubstitutions("MS Sans Serif", sans);
    QFont::insertSubstitutions("MS Shell Dlg", sans);
    QFont::insertSubstitutions("MS Shell Dlg 2", sans);
    QFont::insertSubstitutions("Arial", sans);
    return true;
  }();
  (void)installed;
}

QFont DialogFont(const char* face, int pointSize) {
  InstallFontSubstitutes();
  const QString family = QString::fromUtf8(face != nullptr ? face : "MS Shell Dlg");
  QFont font(family);
  int pixels = MulDiv(pointSize, 96, 72);
  // Liberation Sans is wider than the narrow Windows dialog faces it stands in for: a pixel
  // smaller, its texts take the room the templates give them.
  if (!QFont::substitutes(family).isEmpty() && family.startsWith("MS ")) pixels -= 1;
  font.setPixelSize(std::max(pixels, 1));
  font.setStyleHint(QFont::SansSerif);
  return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return DialogBaseUnits{(width / 26 + 1) / 2, metrics.height()};
}

QRect MapDialogUnits(const DialogBaseUnits& units, int x, int y, int cx, int cy) {
  const int left = MulDiv(x, units.x, 4);
  const int top = MulDiv(y, units.y, 8);
  const int right = MulDiv(x + cx, units.x, 4);
  const int bottom = MulDiv(y + cy, units.y, 8);
  return QRect(left, top, right - left, bottom - top);
}
