/*
 * Stands in for the standard dialogs in tests: the constructor installs the object as their
 * responder, and each Answer method logs the request into a public vector before returning the
 * answer the test scripted.
 */
#include "RecordingResponder.h"

#include "ui/StandardDialogs.h"

#include <QApplication>
#include <QCursor>
#include <QWidget>

#include <gtest/gtest.h>

RecordingResponder::RecordingResponder(MessageBoxes boxes) : boxes_(boxes) {
  StandardDialogs::SetResponder(this);
}

RecordingResponder::~RecordingResponder() {
  // Only clears the responder when it is still this one, so a responder installed later stays in
  // place.
  if (StandardDialogs::Responder() == this) StandardDialogs::SetResponder(nullptr);
}

int RecordingResponder::AnswerMessageBox(const MessageBoxRequest& request) {
  const QCursor* cursor = QApplication::overrideCursor();
  // The cursor and owner state are sampled here, so the record holds them even when the box then
  // fails the test.
  messages.push_back({request.text, request.caption, request.type, request.extraButton,
                      cursor != nullptr && cursor->shape() == Qt::WaitCursor,
                      request.owner != nullptr && request.owner->isVisible()});
  if (boxes_ == MessageBoxes::Unexpected) {
    ADD_FAILURE() << "no message box expected";
    return IDCANCEL;
  }
  if (onMessage) onMessage(request);
  // The extra button wins over the yes/no answer; any box that is not exactly MB_YESNO, such as
  // MB_YESNOCANCEL, gets IDOK.
  if (chooseExtraButton && !request.extraButton.empty()) return IDEXTRA;
  return (request.type & MB_TYPEMASK) == MB_YESNO ? yesNoAnswer : IDOK;
}

std::optional<std::string> RecordingResponder::AnswerFolder(const FolderRequest& request) {
  folderRequests.push_back(request);
  return folderAnswer;
}

std::optional<FileAnswer> RecordingResponder::AnswerFile(const FileRequest& request) {
  fileRequests.push_back(request);
  return fileAnswer;
}

std::optional<COLORREF> RecordingResponder::AnswerColor(ColorRequest& request) {
  // The request is stored before `onColor` may change it, so the record keeps it as it arrived.
  colorRequests.push_back(request);
  if (onColor) onColor(request);
  return colorAnswer;
}

bool RecordingResponder::OpenFolder(const OpenFolderRequest& request) {
  openedFolders.push_back(request.folder);
  return true;
}

std::vector<std::string> RecordingResponder::Texts() const {
  std::vector<std::string> texts;
  for (const Message& message : messages) texts.push_back(message.text);
  return texts;
}
