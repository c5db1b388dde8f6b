#pragma once

#include "ui/DialogRequests.h"
#include "ui/DialogResponder.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

/// Answers the standard dialogs for a test: records every request and answers from what the
/// test set beforehand. It is the standard dialogs' responder for its lifetime.
class RecordingResponder : public CDialogResponder {
public:
  enum class MessageBoxes {
    Answered,    ///< yes/no boxes get `yesNoAnswer`, others IDOK (or IDEXTRA, see below)
    Unexpected,  ///< any message box fails the test and is cancelled
  };

  /// What a message box said, and what the screen showed when it came up.
  struct Message {
    std::string text;
    std::string caption;
    UINT type = 0;
    std::string extraButton;
    bool waitCursor = false;  ///< the busy cursor was up
    bool ownerShown = false;  ///< the box's owner was on screen, so the box sits centred on it
  };

  explicit RecordingResponder(MessageBoxes boxes = MessageBoxes::Answered);
  ~RecordingResponder() override;
  RecordingResponder(const RecordingResponder&) = delete;
  RecordingResponder& operator=(const RecordingResponder&) = delete;

  int AnswerMessageBox(const MessageBoxRequest& request) override;
  std::optional<std::string> AnswerFolder(const FolderRequest& request) override;
  std::optional<FileAnswer> AnswerFile(const FileRequest& request) override;
  std::optional<COLORREF> AnswerColor(ColorRequest& request) override;
  bool OpenFolder(const OpenFolderRequest& request) override;

  /// The texts of the message boxes, in order.
  std::vector<std::string> Texts() const;

  // The script: answers, and hooks that run while a dialog is asked.
  int yesNoAnswer = IDNO;
  bool chooseExtraButton = false;  ///< a box with an extra button gets IDEXTRA
  std::function<void(const MessageBoxRequest&)> onMessage;
  std::optional<std::string> folderAnswer;
  std::optional<FileAnswer> fileAnswer;
  std::optional<COLORREF> colorAnswer;
  std::function<void(ColorRequest&)> onColor;

  // The record.
  std::vector<Message> messages;
  std::vector<FolderRequest> folderRequests;
  std::vector<FileRequest> fileRequests;
  std::vector<ColorRequest> colorRequests;
  std::vector<std::string> openedFolders;

private:
  MessageBoxes boxes_;
};
