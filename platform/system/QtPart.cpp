/*
 * Loads the Qt part at most once per process: the function-local statics make the first call do
 * the lookup, and every later call returns the same table or null.
 */
#include "QtPart.h"

#include "PartLoader.h"

namespace qbsys {

const QtPart* LoadQtPart() {
  static const char anchor = 0;
  static const QtPart* const table =
      LoadPartTable<QtPart>(&anchor, QB_PART_FOLDER, kQtPartFile, kQtPartEntry);
  return table;
}

}  // namespace qbsys
