#include "QtPart.h"

#include "PartLoader.h"

namespace qbsys {

const QtPart* LoadQtPart() {
  static const QtPart* const table = [] {
    static const char anchor = 0;
    using Entry = decltype(&qbsys_qt_part);
    const auto entry =
        reinterpret_cast<Entry>(LoadPartFunction(&anchor, kQtPartFile, kQtPartEntry));
    return entry != nullptr ? entry() : nullptr;
  }();
  return table;
}

}  // namespace qbsys
