// Asks for each kind of standard dialog once, for a library whose dialog part is missing:
// each must fail as a cancelled dialog does. Prints one word per dialog.
#include "QbDialogs.h"

#include <cstdio>

int main() {
  CQbDialogs dialogs(nullptr);
  char path[QB_MAX_PATH] = "";
  unsigned long color = 0x123456;
  std::puts(dialogs.BrowseForDir(path) ? "chosen" : "cancelled");
  std::puts(dialogs.BrowseForFileOpen(path) ? "chosen" : "cancelled");
  std::puts(dialogs.SelectColor(color) || color != 0x123456 ? "chosen" : "cancelled");
  return 0;
}
