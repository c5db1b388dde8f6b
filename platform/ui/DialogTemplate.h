#pragma once

#include "WinTypes.h"

#include <QFont>
#include <QRect>

/// The window class of a dialog control, as a dialog template names it. The control's style
/// bits select the variant (BS_DEFPUSHBUTTON, BS_GROUPBOX, SS_ICON, ...).
enum class DialogControlClass { Button, Static, Edit, ComboBox, ProgressBar };

/// One control of a dialog template. Position and size are in dialog units.
struct DialogItemTemplate {
  DialogControlClass controlClass;
  int id;  ///< -1 for controls the program never addresses
  const char* text;
  int x, y, cx, cy;
  DWORD style;
  UINT resource = 0;  ///< SS_ICON: the icon resource shown
};

/// A dialog template: the dialog's frame and its controls in tab order.
struct DialogTemplate {
  UINT id;
  const char* caption;
  int cx, cy;  ///< client size in dialog units
  const char* fontFace;
  int pointSize;
  DWORD style;
  DWORD exStyle;
  const DialogItemTemplate* items;
  int itemCount;
};

/// The pixels per dialog unit basis of a dialog font: one horizontal dialog unit is x / 4
/// pixels, one vertical unit y / 8 pixels.
struct DialogBaseUnits {
  int x = 0;
  int y = 0;
};

/// Lets the Windows faces that programs name (MS Sans Serif, Arial) resolve to the
/// metric-compatible Liberation faces. Called by everything that makes such fonts.
void InstallFontSubstitutes();
/// The font of a dialog template: the face (with metric-compatible substitutes where the
/// face is a Windows one) at the pixel size the point size has at 96 dots per inch.
QFont DialogFont(const char* face, int pointSize);
/// The base units of `font`: the rounded average width of the 52 Latin letters and the
/// character cell height, as Windows computes them.
DialogBaseUnits BaseUnitsOf(const QFont& font);
/// A rectangle in dialog units (x, y, width, height) in pixels, rounding each edge as
/// MulDiv does.
QRect MapDialogUnits(const DialogBaseUnits& units, int x, int y, int cx, int cy);
