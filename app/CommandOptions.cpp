/*
 * Reads the command line against one table of options and builds --help from that same table. Each
 * row holds a name, the word shown for its value (or nullptr), a bit set of the actions it belongs
 * to, a function that stores it into CommandOptions, and its help text. WantsCommandLine only
 * looks for a known name before "--". ParseCommandLine applies each argument's row in order and
 * then checks the whole line: one action, each option once, only options of that action, and not
 * both --upright and --no-upright. CommandUsage lays out a wrapped synopsis and a two-column
 * option list.
 */
#include "CommandOptions.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <utility>

namespace {

/// Which actions an option belongs to.
enum ActionSet : unsigned {
  // One bit per action, so a row's `actions` could name several. Each row in kOptions sets a
  // single bit.
  kListAction = 1u << 0,
  kTransferAction = 1u << 1,
  kHelpAction = 1u << 2,
  kVersionAction = 1u << 3,
};

/// One option of the command line. An option that takes a value has `value` (the word
/// --help shows for it) and reads it in `apply`; an option without one is given nullptr.
/// `apply` returns "" or why the value is not usable.
struct OptionRow {
  std::string_view name;  ///< without the leading "--"
  const char* value;      ///< nullptr for an option without a value
  unsigned actions;       ///< the actions it belongs to; an action's own option names only it
  // Returns "" on success. Any other text makes ParseCommandLine fail with the option's name put
  // in front.
  std::string (*apply)(CommandOptions& options, std::string_view value);
  const char* help;
};

/// The `apply` of an action's own option.
template <CommandAction kAction>
std::string SetAction(CommandOptions& options, std::string_view) {
  // The value is ignored. Action rows take none, so it is always empty here.
  options.action = kAction;
  return {};
}

/// The `apply` of an option without a value that turns a field on.
template <bool CommandOptions::*kField>
std::string SetFlag(CommandOptions& options, std::string_view) {
  // One instantiation per field, chosen by a pointer to member, so each flag row needs no function
  // of its own.
  options.*kField = true;
  return {};
}

template <bool kOn>
std::string SetUpright(CommandOptions& options, std::string_view) {
  // Setting the optional records that the user chose, so it is no longer empty and the stored
  // option is not used.
  options.upright = kOn;
  return {};
}

std::string SetSubfolders(CommandOptions& options, std::string_view value) {
  // SubfoldersNamed gives no value for an unknown name, which becomes the error text.
  options.subfolders = SubfoldersNamed(value);
  return options.subfolders ? "" : "the value is none of none, year/day, day, year/month";
}

/// The `apply` of an option whose value is a text that may not be empty.
template <std::string CommandOptions::*kField>
std::string SetText(CommandOptions& options, std::string_view value) {
  // The empty value is stored anyway, but the returned error fails the whole parse.
  options.*kField = value;
  return value.empty() ? "the value is empty" : "";
}

// Table order is the order of the help text and of the synopsis. A row's position also indexes
// ParseCommandLine's `given` array.
constexpr OptionRow kOptions[] = {
    {"list", nullptr, kListAction, SetAction<CommandAction::kList>,
     "List the connected cameras, one a line: name, port, images, free KB and total KB, "
     "separated by tabs."},
    {"transfer", nullptr, kTransferAction, SetAction<CommandAction::kTransfer>,
     "Copy every picture of the camera into the folder, as the window's Transfer does."},
    {"to", "FOLDER", kTransferAction, SetText<&CommandOptions::folder>,
     "The folder to copy into (default: the stored folder, else the pictures folder)."},
    {"camera", "NAME|PORT", kTransferAction, SetText<&CommandOptions::camera>,
     "The camera to copy from, by its name or port as --list shows them; needed when "
     "several are connected."},
    {"upright", nullptr, kTransferAction, SetUpright<true>,
     "Turn copied JPEG pictures upright by their EXIF orientation."},
    {"no-upright", nullptr, kTransferAction, SetUpright<false>,
     "Leave copied pictures as they are (default: the stored option)."},
    {"subfolders", "none|year/day|day|year/month", kTransferAction, SetSubfolders,
     "Sort the pictures into folders by the day they were taken: 2026/2026-12-16, "
     "2026-12-16, 2026/12, or none (default: the stored setting)."},
    {"erase-copied", nullptr, kTransferAction, SetFlag<&CommandOptions::eraseCopied>,
     "Then delete from the camera only the items whose copies are verified in the folder."},
    {"quiet", nullptr, kTransferAction, SetFlag<&CommandOptions::quiet>,
     "Print nothing on standard output; problems still go to standard error."},
    {"help", nullptr, kHelpAction, SetAction<CommandAction::kHelp>, "Show this help and exit."},
    {"version", nullptr, kVersionAction, SetAction<CommandAction::kVersion>,
     "Show the version and exit."},
};

/// The actions that have an option of their own (--list, --transfer, ...).
bool IsAction(const OptionRow& row) {
  // Matched by name, so a renamed action row must be renamed here too, or it would be treated as
  // an ordinary option.
  return row.name == "list" || row.name == "transfer" || row.name == "help" ||
         row.name == "version";
}

unsigned ActionBit(CommandAction action) {
  switch (action) {
    case CommandAction::kList:
      return kListAction;
    case CommandAction::kTransfer:
      return kTransferAction;
    case CommandAction::kHelp:
      return kHelpAction;
    case CommandAction::kVersion:
      return kVersionAction;
    case CommandAction::kWindow:
      break;
  }
  // kWindow takes no options, so no row's bits match it.
  return 0;
}

/// The row `argument` names ("--name" or "--name=VALUE"), or null.
const OptionRow* RowOf(std::string_view argument) {
  // Single-dash arguments, a bare location and anything else without "--" name no row.
  if (!argument.starts_with("--")) return nullptr;
  argument.remove_prefix(2);
  // With no '=', substr keeps the whole rest. So both "--to=/x" and "--to" look up "to", and a
  // bare "--" looks up "", which no row has.
  argument = argument.substr(0, argument.find('='));
  const auto row = std::find_if(std::begin(kOptions), std::end(kOptions),
                                [&](const OptionRow& option) { return option.name == argument; });
  return row == std::end(kOptions) ? nullptr : row;
}

// Help text starts at column 24, and no line is longer than 79 characters.
constexpr std::size_t kHelpColumn = 24;
constexpr std::size_t kLineWidth = 79;

}  // namespace

bool WantsCommandLine(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    // Arguments after "--" are left to the window, even if they look like options.
    if (argument == "--") return false;
    // Any known name is enough. A lone "--to x" chooses the command line, which then fails with
    // "give --list or --transfer".
    if (RowOf(argument) != nullptr) return true;
  }
  return false;
}

CommandParse ParseCommandLine(int argc, const char* const* argv) {
  CommandParse parse;
  // One flag per table row, in table order.
  std::array<bool, std::size(kOptions)> given{};
  // Stores the error and returns the parse with the options filled so far.
  const auto fail = [&](std::string error) {
    parse.error = std::move(error);
    return parse;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    const OptionRow* row = RowOf(argument);
    // Any argument that is not a known option fails, a location included.
    if (row == nullptr) return fail("unknown argument '" + std::string(argument) + "'");
    const std::string name = "--" + std::string(row->name);
    bool& once = given[static_cast<std::size_t>(row - std::begin(kOptions))];
    // The same row twice fails, as in "--to a --to b". --upright and --no-upright are separate
    // rows and are checked after the loop.
    if (once) return fail(name + " is given twice");
    once = true;
    const std::size_t equals = argument.find('=');
    std::string_view value;
    if (row->value == nullptr) {
      if (equals != std::string_view::npos) return fail(name + " takes no value");
    } else if (equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < argc) {
      // The next argument is taken as the value whatever it is: "--to --quiet" sets the folder to
      // "--quiet".
      value = argv[++i];
    } else {
      // A value option at the end of the line fails, as in "--to needs FOLDER".
      return fail(name + " needs " + row->value);
    }
    // The action starts as kWindow, so the first action row is accepted and a second one fails.
    if (IsAction(*row) && parse.options.action != CommandAction::kWindow)
      return fail("give one of --list, --transfer, --help and --version");
    if (std::string error = row->apply(parse.options, value); !error.empty())
      return fail(name + ": " + error);
  }
  const CommandAction action = parse.options.action;
  // --help and --version answer whatever else is given.
  if (action == CommandAction::kHelp || action == CommandAction::kVersion) return parse;
  // Only option rows were given, with no action among them.
  if (action == CommandAction::kWindow) return fail("give --list or --transfer");
  // Catches options that belong to another action: "--list --quiet" fails with "--quiet goes only
  // with --transfer".
  for (std::size_t i = 0; i < std::size(kOptions); ++i)
    if (given[i] && (kOptions[i].actions & ActionBit(action)) == 0)
      return fail("--" + std::string(kOptions[i].name) + " goes only with --transfer");
  const auto named = [&](std::string_view option) {
    // Only literal names from the table are passed in, so RowOf always finds a row here.
    return given[static_cast<std::size_t>(RowOf(option) - std::begin(kOptions))];
  };
  if (named("--upright") && named("--no-upright"))
    return fail("give --upright or --no-upright, not both");
  return parse;
}

std::string CommandUsage() {
  std::string text = "Usage: pixferry [LOCATION]\n       pixferry --list\n";
  std::string synopsis = "       pixferry --transfer";
  for (const OptionRow& row : kOptions) {
    // The synopsis lists only --transfer's own options; the action rows are written out on the
    // fixed lines around it.
    if (IsAction(row) || (row.actions & kTransferAction) == 0) continue;
    std::string option = " [--" + std::string(row.name);
    if (row.value != nullptr) option.append(" ").append(row.value);
    option += "]";
    // A line that would exceed 79 characters is flushed, and the next one is indented 24 spaces.
    if (synopsis.size() + option.size() > kLineWidth) {
      text += synopsis + "\n";
      synopsis = std::string(24, ' ');
    }
    synopsis += option;
  }
  text += synopsis;
  text +=
      "\n       pixferry --help | --version\n"
      "Without options, opens the window (on the camera or card at LOCATION).\n\n";
  for (const OptionRow& row : kOptions) {
    std::string line = "  --" + std::string(row.name);
    if (row.value != nullptr) line.append(" ").append(row.value);
    // The help beside the option from column 24, its words wrapped before column 80.
    std::string_view help = row.help;
    while (!help.empty()) {
      // The help is padded to column 24, or two spaces after a long name. "  --subfolders
      // none|year/day|day|year/month" is 43 characters, so its help starts at 45.
      line.resize(std::max<std::size_t>(line.size() + 2, kHelpColumn), ' ');
      std::size_t end = help.size();
      // Text that does not fit breaks at the last space at or before the line's remaining width.
      // The rest goes on the next line, which is padded to column 24 because `line` is cleared.
      if (line.size() + end > kLineWidth) end = help.rfind(' ', kLineWidth - line.size());
      // With no space inside the width, the break falls at the first space, or at the end, so a
      // long word overflows instead of being split.
      if (end == std::string_view::npos) end = std::min(help.find(' '), help.size());
      text += line.append(help.substr(0, end)) + "\n";
      // Skips the space at the break, so the next line does not start with a space.
      help.remove_prefix(std::min(end + 1, help.size()));
      line.clear();
    }
  }
  text +=
      "\nExit status: 0 every item is in the folder, 1 some could not be copied (or, with\n"
      "--erase-copied, stay on the camera), 2 wrong usage or several cameras without\n"
      "--camera, 3 no camera or it cannot be opened, 4 the folder is missing or cannot be\n"
      "written, 130 stopped by SIGINT or SIGTERM.\n";
  return text;
}
