// The dialog part itself: the table handed to the library, bound to the standard dialogs of
// the dialog framework (shared, so the part, the program and its tests see one responder).
#include "QbDialogPart.h"

#include "ui/StandardDialogs.h"

extern "C" __attribute__((visibility("default"))) const QbDialogPart* QbDialogPartTable() {
  static constexpr QbDialogPart kTable{&StandardDialogs::ChooseFolder, &StandardDialogs::ChooseFile,
                                       &StandardDialogs::ChooseColor};
  return &kTable;
}
