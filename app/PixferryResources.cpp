/*
 * Describes the two dialogs as constant tables of control rows and registers them with CResources,
 * so that dialogs built by id can find them. Each DialogTemplate points at its row array and takes
 * its count from std::size, so adding or removing a row needs no other change. The accessors hand
 * out references to these constants, which live for the whole program. RegisterPixferryResources
 * must run before either dialog is created: it loads the compiled-in Qt resources and registers
 * both templates, and later calls do nothing.
 */
#include "PixferryResources.h"

#include "Resource.h"
#include "ui/Resources.h"

#include <QtGlobal>

#include <iterator>

namespace {

using K = DialogControlClass;

// Styles shared by several rows. A row's own flags are ORed onto these, as the total-memory field
// adds ES_NUMBER.
constexpr DWORD kGroup = BS_GROUPBOX | WS_VISIBLE;
constexpr DWORD kLabel = SS_LEFT | WS_GROUP | WS_VISIBLE;
constexpr DWORD kReadOnlyEdit = ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE;
constexpr DWORD kBar = PBS_SMOOTH | WS_BORDER | WS_VISIBLE;

// Id -1 marks controls the code never addresses. A drop-down combo box's height includes its open
// list, hence 80 rather than an edit's 14.
const DialogItemTemplate kItems[] = {
    {K::Button, -1, "My camera", 7, 7, 234, 69, kGroup},
    {K::Static, -1, "Select your camera:", 14, 20, 110, 8, kLabel},
    {K::ComboBox, IDC_CAMERA, "", 124, 18, 110, 80,
     CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE},
    {K::Static, -1, "Total memory:", 14, 40, 46, 8, kLabel},
    {K::Edit, IDC_TOTAL_MEMORY, "", 74, 37, 40, 14, kReadOnlyEdit | ES_NUMBER},
    {K::Static, -1, "KB", 118, 40, 10, 8, kLabel},
    {K::Static, -1, "Images:", 160, 40, 30, 8, kLabel},
    {K::Edit, IDC_IMAGES, "", 194, 37, 40, 14, kReadOnlyEdit},
    {K::Static, -1, "Available memory:", 14, 58, 60, 8, kLabel},
    {K::Edit, IDC_AVAILABLE_MEMORY, "", 74, 55, 40, 14, kReadOnlyEdit},
    {K::Static, -1, "KB", 118, 58, 10, 8, kLabel},
    {K::Button, -1, "My computer", 7, 79, 234, 74, kGroup},
    {K::Static, -1, "Transfer images to folder:", 14, 90, 200, 8, kLabel},
    {K::Edit, IDC_FOLDER, "", 14, 102, 166, 14, kReadOnlyEdit},
    {K::Button, IDC_BROWSE, "&Browse...", 184, 102, 50, 14, kButton},
    {K::Button, IDC_AUTO_ROTATE, "Automatically turn the images upright.", 14, 123, 220, 10,
     BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE},
    {K::Static, IDC_AUTO_ROTATE_NOTE, "Their EXIF information is kept.", 25, 136, 186, 8, kLabel},
    {K::Button, -1, "Progress", 7, 156, 234, 74, kGroup},
    {K::Static, -1, "Percentage of images that is transferred to your computer:", 14, 167, 220, 8,
     kLabel},
    {K::ProgressBar, IDC_PROGRESS_IMAGES, "", 14, 179, 220, 14, kBar},
    {K::Static, -1, "Percentage completed of the current image:", 14, 197, 220, 8, kLabel},
    {K::ProgressBar, IDC_PROGRESS_IMAGE, "", 14, 209, 220, 14, kBar},
    {K::Button, IDC_TRANSFER, "&Transfer", 248, 11, 50, 14, kButton},
    {K::Button, IDC_ERASE, "&Erase", 248, 29, 50, 14, kButton},
    {K::Button, IDOK, "&Close", 248, 47, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
    {K::Static, -1, "", 263, 75, 20, 20, SS_ICON | WS_VISIBLE, IDR_MAINFRAME},
};

// WS_EX_APPWINDOW gives the main dialog its own taskbar button.
const DialogTemplate kDialog = {
    IDD_PIXFERRY_DIALOG,
    "Pixferry",
    305,
    236,
    "MS Sans Serif",
    8,
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    WS_EX_APPWINDOW,
    kItems,
    static_cast<int>(std::size(kItems)),
};

// The list has no CBS_SORT, so its entries keep the order in which the dialog adds them.
const DialogItemTemplate kPreferencesItems[] = {
    {K::Static, -1, "Put the images into folders by the day they were taken:", 7, 8, 200, 8,
     kLabel},
    {K::ComboBox, IDC_SUBFOLDERS, "", 7, 20, 200, 80,
     CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE},
    {K::Button, IDOK, "OK", 103, 42, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
    {K::Button, IDCANCEL, "Cancel", 157, 42, 50, 14, kButton},
};

const DialogTemplate kPreferences = {
    IDD_PREFERENCES,
    "Preferences",
    214,
    63,
    "MS Sans Serif",
    8,
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
    0,
    kPreferencesItems,
    static_cast<int>(std::size(kPreferencesItems)),
};

}  // namespace

const DialogTemplate& PixferryDialogTemplate() { return kDialog; }
const DialogTemplate& PreferencesDialogTemplate() { return kPreferences; }

// Q_INIT_RESOURCE cannot be used inside a namespace, so it is wrapped in a function at global
// scope.
static void InitCompiledResources() { Q_INIT_RESOURCE(pixferry); }

void RegisterPixferryResources() {
  // A function-local static is initialised once, even with concurrent callers, so the registration
  // runs on the first call only.
  static const bool registered = [] {
    InitCompiledResources();
    CResources::RegisterDialog(&kDialog);
    CResources::RegisterDialog(&kPreferences);
    return true;
  }();
  (void)registered;
}
