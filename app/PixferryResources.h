#pragma once

#include "ui/DialogTemplate.h"

/// The main dialog's template (dialog 102).
const DialogTemplate& PixferryDialogTemplate();
/// The Preferences dialog's template (dialog 103).
const DialogTemplate& PreferencesDialogTemplate();

/// Makes the program's resources available: the dialog templates and the compiled-in icons
/// and bitmap. Safe to call any number of times.
void RegisterPixferryResources();
