#pragma once

#include "ProgressReceiver.h"

#include <string>

/// The progress receiver of the session benchmarks: the bars go nowhere.
class SilentReceiver : public CProgressReceiver {
public:
  void ShowProgress(const WalkProgress&) override {}
};

/// A folder from the command line with the separator the session appends names to.
inline std::string FolderArgument(const char* text) {
  std::string folder = text;
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}
