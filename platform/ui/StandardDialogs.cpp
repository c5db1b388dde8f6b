/*
 * Routes each standard dialog request either to the installed CDialogResponder or, when none is
 * set, to a real modal Qt dialog, converting between the program's UTF-8 strings and COLORREF
 * values and Qt's QString and QColor. The responder pointer is the one piece of state shared by
 * all requests, and it is checked first, so with a responder installed no Qt dialog or application
 * object is ever created. On the real path each function calls EnsureApplication before building
 * any widget, because Qt widgets need an application object to exist.
 */
#include "StandardDialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QUrl>

namespace {

// Null means real dialogs; SetResponder is the only writer, and every public request reads it
// before doing anything else.
CDialogResponder* g_responder = nullptr;

// The program's strings are UTF-8 in both directions.
QString FromLocal(const std::string& text) { return QString::fromUtf8(text.c_str()); }

std::string ToLocal(const QString& text) { return text.toUtf8().toStdString(); }

// COLORREF keeps red in the low byte, so RGB(255, 128, 0) is 0x000080FF and gives QColor(255, 128,
// 0); the alpha is not carried over.
QColor ToQColor(COLORREF color) {
  return QColor(GetRValue(color), GetGValue(color), GetBValue(color));
}

COLORREF ToColorRef(const QColor& color) {
  return RGB(static_cast<std::uint8_t>(color.red()), static_cast<std::uint8_t>(color.green()),
             static_cast<std::uint8_t>(color.blue()));
}

// "Images (*.jpg *.jpeg)" from a name and ';'-separated patterns.
QString QtNameFilter(const FileFilter& filter) {
  // Splitting "*.jpg; *.jpeg;" on ';' drops the empty trailing part and leaves " *.jpeg", which is
  // then trimmed; joining with spaces gives "Images (*.jpg *.jpeg)" for the name "Images".
  QStringList patterns = FromLocal(filter.patterns).split(';', Qt::SkipEmptyParts);
  for (QString& pattern : patterns) pattern = pattern.trimmed();
  return FromLocal(filter.name) + " (" + patterns.join(' ') + ")";
}

int RealMessageBox(const MessageBoxRequest& request) {
  QMessageBox box(request.owner);
  box.setWindowTitle(FromLocal(request.caption));
  box.setText(FromLocal(request.text));
  // Only the icon bits count: MB_YESNO | MB_ICONQUESTION is 0x24, masked to 0x20, which gives the
  // Question icon; unknown icon values show no icon.
  switch (request.type & MB_ICONMASK) {
    case MB_ICONERROR:
      box.setIcon(QMessageBox::Critical);
      break;
    case MB_ICONQUESTION:
      box.setIcon(QMessageBox::Question);
      break;
    case MB_ICONWARNING:
      box.setIcon(QMessageBox::Warning);
      break;
    case MB_ICONINFORMATION:
      box.setIcon(QMessageBox::Information);
      break;
    default:
      box.setIcon(QMessageBox::NoIcon);
      break;
  }
  // MB_OK and any unlisted type value get a single OK button. For Yes/No, No is the default only
  // with MB_DEFBUTTON2. For OK/Cancel the default is left to Qt.
  switch (request.type & MB_TYPEMASK) {
    case MB_YESNO:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton((request.type & MB_DEFMASK) == MB_DEFBUTTON2 ? QMessageBox::No
                                                                        : QMessageBox::Yes);
      break;
    case MB_OKCANCEL:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    default:
      box.setStandardButtons(QMessageBox::Ok);
      box.setDefaultButton(QMessageBox::Ok);
      break;
  }
  // The extra button has no standard button value, so exec's result cannot identify it;
  // clickedButton is compared first for that reason.
  const QPushButton* extra =
      request.extraButton.empty()
          ? nullptr
          : box.addButton(FromLocal(request.extraButton), QMessageBox::ActionRole);
  const int answer = box.exec();
  if (extra != nullptr && box.clickedButton() == extra) return IDEXTRA;
  // Any result other than Yes, No or Cancel is reported as IDOK.
  switch (answer) {
    case QMessageBox::Yes:
      return IDYES;
    case QMessageBox::No:
      return IDNO;
    case QMessageBox::Cancel:
      return IDCANCEL;
    default:
      return IDOK;
  }
}

}  // namespace

void StandardDialogs::SetResponder(CDialogResponder* responder) { g_responder = responder; }

CDialogResponder* StandardDialogs::Responder() { return g_responder; }

// QApplication keeps referring to argc and argv for as long as it exists, so both are static
// rather than locals of this call.
void StandardDialogs::EnsureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  // Lives for the rest of the process, as a Qt program's application object would.
  static int argc = 1;
  static char name[] = "quillbox";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

// A responder's answer is returned unchanged, so it must use the same ID values.
int StandardDialogs::MessageBox(const MessageBoxRequest& request) {
  if (g_responder != nullptr) return g_responder->AnswerMessageBox(request);
  EnsureApplication();
  return RealMessageBox(request);
}

std::optional<std::string> StandardDialogs::ChooseFolder(const FolderRequest& request) {
  if (g_responder != nullptr) return g_responder->AnswerFolder(request);
  EnsureApplication();
  QFileDialog dialog(request.owner, FromLocal(request.title), FromLocal(request.initialFolder));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  // Cancel, or an accepted dialog with nothing selected, gives nullopt; otherwise only the first
  // selected path is returned.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return ToLocal(dialog.selectedFiles().first());
}

std::optional<FileAnswer> StandardDialogs::ChooseFile(const FileRequest& request) {
  if (g_responder != nullptr) return g_responder->AnswerFile(request);
  EnsureApplication();
  QFileDialog dialog(request.owner, FromLocal(request.title), FromLocal(request.initialFolder));
  dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // Qt's own overwrite question is switched off exactly when the request does not ask for one.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.promptOverwrite);
  QStringList nameFilters;
  for (const FileFilter& filter : request.filters) nameFilters << QtNameFilter(filter);
  dialog.setNameFilters(nameFilters);
  // A negative or too-large filterIndex leaves Qt's default filter selected.
  if (request.filterIndex >= 0 && request.filterIndex < nameFilters.size())
    dialog.selectNameFilter(nameFilters[request.filterIndex]);
  dialog.selectFile(FromLocal(request.fileName));
  // The dialog is shown again, with its state kept, only when the replace question below is
  // answered with anything but Yes; Cancel returns nullopt.
  while (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    const QString path = dialog.selectedFiles().first();
    // Qt asks before replacing only when the file need not exist; a save dialog that
    // requires an existing file asks here, and "No" goes back to the dialog.
    if (request.save && request.promptOverwrite && request.fileMustExist &&
        QMessageBox::warning(
            &dialog, dialog.windowTitle(),
            QFileInfo(path).fileName() + " already exists.\nDo you want to replace it?",
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
      continue;
    FileAnswer answer;
    answer.path = ToLocal(path);
    // indexOf gives -1 when the chosen filter is not in the list, for example when no filters were
    // given; that is clamped to 0.
    answer.filterIndex =
        std::max(0, static_cast<int>(nameFilters.indexOf(dialog.selectedNameFilter())));
    return answer;
  }
  return std::nullopt;
}

// The result is whether the desktop accepted the URL; the call does not wait for a file manager to
// appear.
bool StandardDialogs::OpenFolder(const OpenFolderRequest& request) {
  if (g_responder != nullptr) return g_responder->OpenFolder(request);
  EnsureApplication();
  // The folder goes to the desktop's handler as a file: URL, never through a shell.
  return QDesktopServices::openUrl(QUrl::fromLocalFile(FromLocal(request.folder)));
}

// The request is not const because its custom colours are written back after the dialog closes.
std::optional<COLORREF> StandardDialogs::ChooseColor(ColorRequest& request) {
  if (g_responder != nullptr) return g_responder->AnswerColor(request);
  EnsureApplication();
  // Qt's custom colours are shared by every colour dialog in the process, so the caller's palette
  // is loaded before each dialog is shown.
  for (int i = 0; i < static_cast<int>(request.customColors.size()); ++i)
    QColorDialog::setCustomColor(i, ToQColor(request.customColors[static_cast<size_t>(i)]));
  QColorDialog dialog(ToQColor(request.initial), request.owner);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  // The palette is copied back even after Cancel, so edits the user made to custom colours are
  // kept either way.
  for (int i = 0; i < static_cast<int>(request.customColors.size()); ++i)
    request.customColors[static_cast<size_t>(i)] = ToColorRef(QColorDialog::customColor(i));
  if (!accepted) return std::nullopt;
  return ToColorRef(dialog.currentColor());
}
