// Uses the installed Quillbox: writes a setting, reads it back through the settings store,
// and exercises a few static helpers. Exit status 0 when everything answered as expected.
#include <Quillbox.h>

#include <cstdio>
#include <cstring>

int main() {
  if (!CQbRegistry::SetValueString("HKEY_CURRENT_USER", "Software\\Orvelle\\Consumer", "Greeting",
                                   "hello")) {
    std::puts("cannot write the registry");
    return 1;
  }
  const CQbAppSettings settings("Consumer");
  char text[QB_MAX_PATH] = "";
  if (!settings.GetValueString("Greeting", text) || std::strcmp(text, "hello") != 0) {
    std::puts("cannot read the setting back");
    return 1;
  }
  char folder[QB_MAX_PATH] = "/tmp";
  CQbDialogs dialogs(nullptr);
  if (!CQbFilename::IncludeTrailingBackslash(folder) || !CQbDir::IsDirectory(folder) ||
      !dialogs.SetInitialDir(folder) || std::strcmp(dialogs.GetInitialDir(), "/tmp/") != 0) {
    std::puts("folder helpers answered wrongly");
    return 1;
  }
  std::puts("Quillbox works");
  return 0;
}
