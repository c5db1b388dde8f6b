#pragma once

#include "DialogResponder.h"

/// The modal standard dialogs: message box, folder chooser, file open/save, colour; and the
/// desktop's file manager, shown a folder.
/// Each goes to the installed responder when there is one, else to a real Qt dialog owned
/// by the request's owner window (a Qt application is created on first use if none runs).
class StandardDialogs {
public:
  /// Installs the responder for every later request; nullptr restores the real dialogs.
  /// The caller keeps ownership and must uninstall it before destroying it.
  static void SetResponder(CDialogResponder* responder);
  static CDialogResponder* Responder();

  static int MessageBox(const MessageBoxRequest& request);
  static std::optional<std::string> ChooseFolder(const FolderRequest& request);
  static std::optional<FileAnswer> ChooseFile(const FileRequest& request);
  static std::optional<COLORREF> ChooseColor(ColorRequest& request);
  /// Shows the folder in the desktop's file manager (the desktop's handler of folders, e.g.
  /// through xdg-open) and returns at once; false when none could be started.
  static bool OpenFolder(const OpenFolderRequest& request);

  /// Makes sure a Qt application object exists, for programs that are not Qt programs.
  static void EnsureApplication();
};
