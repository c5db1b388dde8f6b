#pragma once

#include "Subfolders.h"

#include <optional>
#include <string>

/// What the program was asked to do.
enum class CommandAction {
  kWindow,    ///< no command-line option: the window
  kList,      ///< --list
  kTransfer,  ///< --transfer
  kHelp,      ///< --help
  kVersion,   ///< --version
};

/// The command line as read: the action and its options.
struct CommandOptions {
  CommandAction action = CommandAction::kWindow;
  std::string folder;           ///< --to; "" for the stored folder, else the pictures folder
  std::string camera;           ///< --camera, a name or a port; "" for the only camera
  std::optional<bool> upright;  ///< --upright / --no-upright; none for the stored option
  std::optional<Subfolders> subfolders;  ///< --subfolders; none for the stored setting
  bool eraseCopied = false;              ///< --erase-copied
  bool quiet = false;                    ///< --quiet
};

/// The outcome of reading the command line: the options, or why they are not usable.
struct CommandParse {
  CommandOptions options;
  std::string error;  ///< "" when the command line is usable
};

/// Whether `argv` asks for the command line rather than the window: it names one of the
/// command line's options (as `--name` or `--name=VALUE`) before any "--". Qt's options and
/// a location (as the desktop passes it) leave it to the window.
bool WantsCommandLine(int argc, const char* const* argv);

/// Reads `argv` by the table of options: exactly one action, only the options that action
/// takes, each at most once, and no other argument.
CommandParse ParseCommandLine(int argc, const char* const* argv);

/// The text of --help, from the same table.
std::string CommandUsage();
