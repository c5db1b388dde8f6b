// `pixferry`: the command line's import runs here; for the window, this program is replaced
// by the window's own (PIXFERRY_WINDOW, relative to this program's folder), with the same
// arguments and process. This program links no widgets and no window system, so the
// command line starts fast and runs where there is no display.
#include "CommandLineImport.h"
#include "CommandOptions.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

/// Becomes the window's program; returns only when that cannot start.
int StartWindow(char** argv) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::string window = (self.parent_path() / PIXFERRY_WINDOW).lexically_normal().string();
  ::execv(window.c_str(), argv);
  std::fprintf(stderr, "pixferry: cannot start the window's program %s: %s\n", window.c_str(),
               std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (!WantsCommandLine(argc, argv)) return StartWindow(argv);
  const CommandParse parse = ParseCommandLine(argc, argv);
  if (!parse.error.empty()) {
    std::fprintf(stderr, "pixferry: %s\nTry 'pixferry --help'.\n", parse.error.c_str());
    return CCommandLineImport::kUsage;
  }
  switch (parse.options.action) {
    case CommandAction::kHelp:
      std::fputs(CommandUsage().c_str(), stdout);
      return 0;
    case CommandAction::kVersion:
      std::printf("pixferry %s\n", PIXFERRY_FULL_VERSION);
      return 0;
    default:
      break;
  }
  // A line per item reaches a log or a pipe as it happens.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  CCommandLineImport import(stdout, stderr, ::isatty(STDOUT_FILENO) == 1);
  return import.Run(parse.options);
}
