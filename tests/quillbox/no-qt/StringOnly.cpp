// A program that uses nothing of Quillbox but CQbString: it must run without Qt.
#include "QbString.h"

#include <cstdio>

int main() {
  CQbString text("strings ");
  text += "without Qt";
  std::puts(text.c_str());
  return 0;
}
