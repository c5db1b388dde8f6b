#pragma once

#include "WinTypes.h"

#include <array>
#include <string>
#include <vector>

// What a program asks of the standard dialogs. A test responder sees exactly these records.

struct MessageBoxRequest {
  HWND owner = nullptr;
  std::string text;
  std::string caption;
  UINT type = MB_OK;        ///< MB_* buttons and icon
  std::string extraButton;  ///< a further button's text beside the others; "" for none
};

/// The answer of a message box's extra button (MessageBoxRequest::extraButton).
constexpr int IDEXTRA = 0x100;

/// A folder to show in the desktop's file manager.
struct OpenFolderRequest {
  std::string folder;
};

struct FolderRequest {
  HWND owner = nullptr;
  std::string title;
  std::string initialFolder;  ///< preselected folder; may be empty
};

struct FileFilter {
  std::string name;      ///< shown text, e.g. "All Files"
  std::string patterns;  ///< ';'-separated patterns, e.g. "*.jpg;*.jpeg"
};

struct FileRequest {
  HWND owner = nullptr;
  bool save = false;  ///< save-as dialog instead of open
  std::string title;
  std::vector<FileFilter> filters;
  int filterIndex = 0;  ///< 0-based preselected filter
  std::string initialFolder;
  std::string fileName;  ///< initial file name
  bool fileMustExist = false;
  bool promptOverwrite = false;
};

struct FileAnswer {
  std::string path;
  int filterIndex = 0;  ///< 0-based filter in force when the user accepted
};

struct ColorRequest {
  HWND owner = nullptr;
  COLORREF initial = 0;
  std::array<COLORREF, 16> customColors{};
};
