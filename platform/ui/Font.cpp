#include "Font.h"

#include "DialogTemplate.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <cstring>

BOOL CFont::CreateFontIndirect(const LOGFONT* logFont) {
  if (logFont == nullptr) return FALSE;
  InstallFontSubstitutes();
  const size_t faceLength = strnlen(logFont->lfFaceName, LF_FACESIZE);
  QFont font(QString::fromUtf8(logFont->lfFaceName, static_cast<qsizetype>(faceLength)));
  switch (logFont->lfPitchAndFamily & 0xF0) {
    case FF_ROMAN:
      font.setStyleHint(QFont::Serif);
      break;
    case FF_SWISS:
      font.setStyleHint(QFont::SansSerif);
      break;
    default:
      break;
  }
  if (logFont->lfWeight > 0)
    font.setWeight(static_cast<QFont::Weight>(std::clamp<LONG>(logFont->lfWeight, 1, 1000)));
  font.setItalic(logFont->lfItalic != 0);
  font.setUnderline(logFont->lfUnderline != 0);
  font.setStrikeOut(logFont->lfStrikeOut != 0);
  if (logFont->lfHeight < 0) {
    font.setPixelSize(static_cast<int>(-logFont->lfHeight));
  } else if (logFont->lfHeight > 0) {
    // Qt sizes a font by its em in whole pixels: take the largest em whose cell still fits
    // the asked height, so descenders stay inside the cell as they do on Windows.
    QFont probe = font;
    probe.setPixelSize(100);
    const QFontMetricsF metrics(probe);
    const double cell = metrics.ascent() + metrics.descent();
    font.setPixelSize(std::max(1, static_cast<int>(std::floor(logFont->lfHeight * 100.0 / cell))));
  }
  m_font = font;
  m_created = true;
  return TRUE;
}

BOOL CFont::DeleteObject() {
  if (!m_created) return FALSE;
  m_font = QFont();
  m_created = false;
  return TRUE;
}
