#pragma once

#include "WinTypes.h"

#include <QFont>

/// A font made from a logical font description.
class CFont {
public:
  /// A positive height is the character cell (ascent plus descent) in pixels (the largest
  /// whole-pixel font whose cell fits it), a negative one the character height; the face is matched
  /// by name first, then by the family bits of lfPitchAndFamily.
  BOOL CreateFontIndirect(const LOGFONT* logFont);
  BOOL DeleteObject();
  bool IsNull() const { return !m_created; }
  const QFont& Font() const { return m_font; }

private:
  QFont m_font;
  bool m_created = false;
};
