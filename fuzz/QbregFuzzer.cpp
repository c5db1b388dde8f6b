// Runs qbreg's command line on arbitrary bytes against a fresh store each time: lines are
// commands, NUL bytes separate their arguments ("add\0HKCU\Software\0/v\0x\n
// query\0HKCU\Software"). This covers the command-line parsing, the parsing of every value
// type's data and the display of what was stored. Any crash or sanitizer report is a
// finding.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzScratch.h"

// qbreg's main, compiled into this target under another name.
int QbregMain(int argc, char** argv);

namespace {

constexpr std::size_t kMaxCommands = 4;
constexpr std::size_t kMaxArguments = 10;

std::vector<std::vector<std::string>> Commands(const std::uint8_t* data, std::size_t size) {
  std::vector<std::vector<std::string>> commands(1, std::vector<std::string>{"qbreg", ""});
  for (std::size_t i = 0; i < size; ++i) {
    const char c = static_cast<char>(data[i]);
    if (c == '\n') {
      if (commands.size() == kMaxCommands) break;
      commands.push_back({"qbreg", ""});
    } else if (c == '\0') {
      if (commands.back().size() < kMaxArguments) commands.back().emplace_back();
    } else {
      commands.back().back() += c;
    }
  }
  return commands;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool configured = [] {
    setenv("XDG_CONFIG_HOME", fuzz::ScratchFolder().c_str(), 1);
    return true;
  }();
  (void)configured;
  std::remove((fuzz::ScratchFolder() + "quillbox/registry.db").c_str());
  for (std::vector<std::string>& command : Commands(data, size)) {
    std::vector<char*> argv;
    for (std::string& argument : command) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int status = QbregMain(static_cast<int>(command.size()), argv.data());
    fuzz::Check(status == 0 || status == 1);
  }
  return 0;
}
