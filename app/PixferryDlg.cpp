#include "PixferryDlg.h"

#include "CameraLocation.h"
#include "DesktopNotifier.h"
#include "GioDesktopMounts.h"
#include "LaterStarts.h"
#include "PixferryResources.h"
#include "PreferencesDlg.h"
#include "Resource.h"
#include "SplashWindow.h"
#include "system/SystemFolders.h"
#include "ui/Menu.h"
#include "ui/PaintDC.h"
#include "ui/Resources.h"
#include "ui/StandardDialogs.h"
#include "ui/WaitCursor.h"
#include "ui/WinApi.h"

#include "Quillbox.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr const char* kAppName = "Pixferry";
constexpr UINT_PTR kPollTimer = 1;
constexpr UINT kPollInterval = 2000;

constexpr const char* kPlaceholder = "(No cameras found)";
constexpr const char* kNoCameraText =
    "No digital cameras detected. Make sure the camera is connected\nto the computer by a USB "
    "interface and switched on, or insert its memory card.";
constexpr const char* kNoImagesText = "No images available on your camera.";
constexpr const char* kCameraGoneText =
    "The camera is no longer available. Please check that the camera is connected\nto the "
    "computer by a USB interface and that the camera is switched on.";
constexpr const char* kConfirmEraseText =
    "Are you sure you want to erase all images on your camera?";
constexpr const char* kMemoryUnreadableText =
    "Could not read the properties of the camera memory. Make sure the\ncamera is switched on "
    "and unlocked.";
constexpr const char* kCameraInUseText =
    "The camera is in use by another program, so Pixferry cannot open it.\nClose the file "
    "manager or photo program window that shows the camera, or unmount the camera\nthere "
    "(on GNOME: the eject button beside it in Files). Pixferry finds it again by itself.";
constexpr const char* kCameraPermissionText =
    "You do not have permission to use the camera's USB device, so Pixferry cannot open "
    "it.\nAsk the administrator to give your account access to cameras (for example, the "
    "plugdev group),\nthen log in again and reconnect the camera.";
constexpr const char* kCameraNotOpenedText =
    "A digital camera is detected, but Pixferry cannot open it: %s.\nSwitch the camera off "
    "and on again, or reconnect it; Pixferry finds it again by itself.";
constexpr const char* kCameraDetectedText = "A digital camera is detected.";
constexpr const char* kSettingsUnreadableText =
    "Pixferry could not read its settings: %s.\nUntil it can, the window shows the pictures "
    "folder and your stored settings stay as they are; Pixferry keeps trying.";
constexpr const char* kStopQuestionText =
    "Stop the transfer? The images copied so far stay in the folder.";
constexpr const char* kOpenFolderText = "&Open Folder";
constexpr const char* kCloseText = "&Close";
constexpr const char* kStopText = "&Stop";

// Small pictures pass through the lower bar many times a second; it moves at most this
// often (and always to its ends), so it does not flicker.
constexpr std::chrono::milliseconds kImageBarInterval{100};

// A folder text may hold one more character than a path, so the separator always fits.
constexpr int kFolderBufferSize = QB_MAX_PATH + 1;
// Room for a message with a folder text and a count.
constexpr int kMessageBufferSize = kFolderBufferSize + 256;

}  // namespace

CPixferryDlg::CPixferryDlg(CWnd* parent)
    : CDialog(IDD_PIXFERRY_DIALOG, parent), m_desktopMounts(std::make_unique<CGioDesktopMounts>()) {
  RegisterPixferryResources();
  m_hIcon = CResources::LoadIcon(IDR_MAINFRAME);
  m_hSmallIcon = CResources::LoadIcon(IDI_SMALL);
  m_session.SetDesktopMounts(m_desktopMounts.get());
}

CPixferryDlg::~CPixferryDlg() = default;

void CPixferryDlg::DoDataExchange(CDataExchange* exchange) {
  CDialog::DoDataExchange(exchange);
  DDX_Control(exchange, IDC_AUTO_ROTATE_NOTE, m_optionNote);
  DDX_Control(exchange, IDC_AUTO_ROTATE, m_option);
  DDX_Control(exchange, IDOK, m_closeButton);
  DDX_Control(exchange, IDC_IMAGES, m_imagesBox);
  DDX_Control(exchange, IDC_AVAILABLE_MEMORY, m_availableMemoryBox);
  DDX_Control(exchange, IDC_TOTAL_MEMORY, m_totalMemoryBox);
  DDX_Control(exchange, IDC_PROGRESS_IMAGES, m_imagesProgress);
  DDX_Control(exchange, IDC_PROGRESS_IMAGE, m_imageProgress);
  DDX_Control(exchange, IDC_ERASE, m_eraseButton);
  DDX_Control(exchange, IDC_TRANSFER, m_transferButton);
  DDX_Control(exchange, IDC_BROWSE, m_browseButton);
  DDX_Control(exchange, IDC_FOLDER, m_folderBox);
  DDX_Control(exchange, IDC_CAMERA, m_cameraList);
}

BEGIN_MESSAGE_MAP(CPixferryDlg, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(IDC_BROWSE, OnBrowse)
ON_BN_CLICKED(IDC_AUTO_ROTATE, OnAutoRotate)
ON_BN_CLICKED(IDC_TRANSFER, OnTransfer)
ON_BN_CLICKED(IDC_ERASE, OnErase)
ON_CBN_SELCHANGE(IDC_CAMERA, OnSelchangeCamera)
ON_WM_CLOSE()
ON_WM_TIMER()
END_MESSAGE_MAP()

int CPixferryDlg::ShowMessage(const char* text, UINT type, const char* extraButton) {
  // A box raised while the dialog is being made (at start-up) would otherwise appear in a
  // corner of the screen: the dialog is shown first, so the box sits centred on it.
  ShowNow();
  return MessageBox(text, kAppName, type, extraButton);
}

void CPixferryDlg::ShowCameraGoneWarning() {
  if (!ReportCameraNotOpened()) ShowMessage(kCameraGoneText, MB_ICONWARNING);
}

bool CPixferryDlg::ReportCameraNotOpened() {
  // A camera that is listed but cannot be opened is explained once, not at every poll; one
  // that is gone needs no explanation of its own.
  const CDResult result = m_session.GetLastOpenResult() & 0xFFFFu;
  if (result == CD_OK || result == CD_ERR_DEVICE_NOT_FOUND) {
    m_reportedHold = CD_OK;
    return false;
  }
  if (result != m_reportedHold) {
    if (result == CD_ERR_DEVICE_BUSY) {
      ShowMessage(kCameraInUseText, MB_ICONWARNING);
    } else if (result == CD_ERR_PERMISSION) {
      ShowMessage(kCameraPermissionText, MB_ICONWARNING);
    } else {
      char text[kMessageBufferSize];
      std::snprintf(text, sizeof text, kCameraNotOpenedText, OpenFailureText(result).c_str());
      ShowMessage(text, MB_ICONWARNING);
    }
  }
  m_reportedHold = result;
  return true;
}

BOOL CPixferryDlg::OnInitDialog() {
  CDialog::OnInitDialog();
  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hSmallIcon, FALSE);
  ModifyStyle(0, WS_MINIMIZEBOX);
  if (CMenu* systemMenu = GetSystemMenu(FALSE)) {
    systemMenu->AppendMenu(MF_STRING, SC_MINIMIZE, "Minimize");
    systemMenu->AppendMenu(MF_SEPARATOR);
    systemMenu->AppendMenu(MF_STRING, IDM_PREFERENCES, "&Preferences...");
    systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, "&About");
  }

  ResetControls();
  LoadSettings();
  if (m_channel != nullptr)
    m_laterStarts = std::make_unique<CLaterStarts>(
        *m_channel, [this](const std::string& location) { OnLaterStart(location); });
  HWND splash = CSplashWindow::ShowPopup(5000, IDB_SPLASH, this);

  bool cameraListed = false;
  if (m_session.Connect()) {
    FillCameraList();
    cameraListed = true;
  } else {
    ShowMessage(kNoCameraText, MB_ICONINFORMATION);
  }
  // The splash may have ended by itself meanwhile; destroying a gone window does nothing.
  if (splash != nullptr && cameraListed) ::DestroyWindow(splash);

  if (m_imageCount == 0) {
    m_transferButton.EnableWindow(FALSE);
    m_eraseButton.EnableWindow(FALSE);
    // A camera that could not be opened was explained (or is gone): its images are unknown.
    if (m_session.IsConnected()) ShowMessage(kNoImagesText, MB_ICONINFORMATION);
  }
  if (m_settings.GetState() == CPixferrySettings::State::Unreadable) {
    char text[kMessageBufferSize];
    std::snprintf(text, sizeof text, kSettingsUnreadableText, m_settings.UnreadableReason());
    ShowMessage(text, MB_ICONWARNING);
  }
  m_timerId = SetTimer(kPollTimer, kPollInterval, nullptr);
  return TRUE;
}

void CPixferryDlg::ResetControls() {
  // Camera names a lost camera left behind go too: the placeholder is the only entry.
  m_cameraList.ResetContent();
  const int placeholder = m_cameraList.AddString(kPlaceholder);
  m_cameraList.SetItemData(placeholder, -1);
  m_cameraList.SetCurSel(0);
  m_cameraList.EnableWindow(FALSE);

  m_totalMemoryBox.SetWindowText("");
  m_availableMemoryBox.SetWindowText("");
  m_imagesBox.SetWindowText("");
  m_transferButton.EnableWindow(FALSE);
  m_eraseButton.EnableWindow(FALSE);
  m_imagesProgress.SetRange(0, 100);
  m_imagesProgress.SetPos(0);
  m_imageProgress.SetRange(0, 100);
  m_imageProgress.SetPos(0);
}

void CPixferryDlg::LoadSettings() {
  CPixferrySettings::Values stored;
  m_settings.Read(stored);
  ShowStoredSettings(stored);
  // Until a folder is stored, pictures go where the desktop keeps them.
  if (!stored.folder) {
    char pictures[kFolderBufferSize] = {};
    if (qbsys::GetPicturesFolder(pictures, sizeof pictures) > 0) {
      m_folderBox.SetWindowText(pictures);
      m_offeredFolder = pictures;
    }
  }
}

void CPixferryDlg::ShowStoredSettings(const CPixferrySettings::Values& stored) {
  if (stored.folder) {
    char folder[kFolderBufferSize] = {};
    std::snprintf(folder, sizeof folder, "%s", stored.folder->c_str());
    CQbFilename::IncludeTrailingBackslash(folder);
    m_folderBox.SetWindowText(folder);
    m_offeredFolder.clear();
  }
  if (stored.autoRotate) m_option.SetCheck(*stored.autoRotate ? BST_CHECKED : BST_UNCHECKED);
  if (stored.subfolders) m_session.SetSubfolders(*stored.subfolders);
}

void CPixferryDlg::FillCameraList() {
  const int located = TakeLocatedCamera();
  ListCameraNames(located);
  if (located < 0) m_cameraList.SetCurSel(0);
  m_cameraList.EnableWindow(TRUE);
  OnSelchangeCamera();
}

void CPixferryDlg::ListCameraNames(int selectedCamera) {
  m_cameraList.ResetContent();
  for (int index = 0; index < m_session.GetDeviceCount(); ++index) {
    // The list sorts its entries; each keeps the index of the camera whose name it shows.
    const int position = m_cameraList.AddString(m_session.GetDeviceName(index));
    m_cameraList.SetItemData(position, index);
    if (index == selectedCamera) m_cameraList.SetCurSel(position);
  }
}

void CPixferryDlg::SelectLocation(const std::string& location) {
  m_pendingLocation = location;
  if (m_hWnd != nullptr) SelectPendingLocation();
}

void CPixferryDlg::OnLaterStart(const std::string& location) {
  ::SetForegroundWindow(m_hWnd);
  if (!location.empty()) SelectLocation(location);
}

int CPixferryDlg::TakeLocatedCamera() {
  if (m_pendingLocation.empty()) return -1;
  const int camera = m_session.FindDevice(CCameraLocation(m_pendingLocation));
  if (camera >= 0) m_pendingLocation.clear();
  return camera;
}

void CPixferryDlg::SelectPendingLocation() {
  if (m_busy || !m_session.IsConnected()) return;
  const int camera = TakeLocatedCamera();
  if (camera < 0) return;
  for (int position = 0; position < m_cameraList.GetCount(); ++position) {
    if (m_cameraList.GetItemData(position) != camera) continue;
    // The camera shown already is not opened and counted again.
    if (position == m_cameraList.GetCurSel() && camera == m_session.GetSelectedDevice()) return;
    m_cameraList.SetCurSel(position);
    OnSelchangeCamera();
    return;
  }
}

void CPixferryDlg::FollowCameraChanges() {
  CWaitCursor wait;
  if (!m_session.RelistDevices()) {  // the selected camera is gone; the poll takes over
    m_imageCount = 0;
    ResetControls();
    return;
  }
  ListCameraNames(m_session.GetSelectedDevice());
}

void CPixferryDlg::OnSelchangeCamera() {
  CWaitCursor wait;
  if (!m_session.IsConnected()) return;
  const int selected = m_cameraList.GetCurSel();
  const INT_PTR camera = selected == CB_ERR ? -1 : m_cameraList.GetItemData(selected);
  if (m_session.GetDeviceCount() <= 0 || camera < 0 || camera >= m_session.GetDeviceCount()) return;

  m_session.SelectDevice(static_cast<int>(camera));
  // A camera none of whose volumes reports its capacity shows 0 KB.
  int freeKB = 0;
  int totalKB = 0;
  if (!m_session.ProcessImages(m_imageCount, freeKB, totalKB, false, false, false, this)) {
    // Not opened: the session is disconnected and the poll takes over.
    m_imageCount = 0;
    ResetControls();
    ReportCameraNotOpened();
    return;
  }
  m_reportedHold = CD_OK;
  if (m_imageCount < 0 || freeKB < 0 || totalKB < 0 || totalKB < freeKB) {
    ShowMessage(kMemoryUnreadableText, MB_ICONWARNING);
    PostQuitMessage(0);
    return;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%d", totalKB);
  m_totalMemoryBox.SetWindowText(text);
  std::snprintf(text, sizeof text, "%d", freeKB);
  m_availableMemoryBox.SetWindowText(text);
  std::snprintf(text, sizeof text, "%d", m_imageCount);
  m_imagesBox.SetWindowText(text);
  if (m_imageCount > 0) {
    m_transferButton.EnableWindow(TRUE);
    m_eraseButton.EnableWindow(TRUE);
  }
}

std::array<CWnd*, 7> CPixferryDlg::WalkCommands() {
  return {&m_cameraList,     &m_browseButton, &m_option,     &m_optionNote,
          &m_transferButton, &m_eraseButton,  &m_closeButton};
}

void CPixferryDlg::DisableCommandsForWalk() {
  for (CWnd* command : WalkCommands()) command->EnableWindow(FALSE);
}

void CPixferryDlg::OnTransfer() {
  CWaitCursor wait;
  if (!m_session.IsConnected()) return;
  char folder[kFolderBufferSize] = {};
  m_folderBox.GetWindowText(folder, sizeof folder);
  // The desktop's pictures folder, offered while no folder was chosen, is made at its first
  // use, as a file manager makes it (the user's umask applies); a chosen folder never is.
  if (!m_offeredFolder.empty() && m_offeredFolder == folder && !CQbDir::IsDirectory(folder)) {
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
  }
  char message[kMessageBufferSize];
  // A folder the session cannot take (too long for a path) is as unusable as a missing one:
  // the pictures must not go to an earlier or empty destination.
  if (!CQbDir::IsDirectory(folder) || !m_session.SetImageDirectory(folder)) {
    std::snprintf(message, sizeof message,
                  "The folder '%s' doesn't exist.\nPlease choose another destination folder.",
                  folder);
    ShowMessage(message, MB_ICONWARNING);
    return;
  }
  if (m_imageCount <= 0) {
    ShowMessage(kNoImagesText, MB_ICONINFORMATION);
    return;
  }
  if (!ConfirmFreeSpace(folder)) return;

  m_busy = true;
  DisableCommandsForWalk();
  const bool adjustOrientation = m_option.GetCheck() == BST_CHECKED;
  // The camera's count as the walk lists it; the one shown when no card lists its items.
  int imageCount = m_imageCount;
  int freeKB = 0;
  int totalKB = 0;
  BeginStoppableTransfer();
  const bool cameraOpened =
      m_session.ProcessImages(imageCount, freeKB, totalKB, true, false, adjustOrientation, this);
  EndStoppableTransfer();
  if (cameraOpened) {
    const TransferResults& results = m_session.GetTransferResults();
    // After a stop or a failure the bars show how far the transfer got: the upper one how
    // much of the camera is in the folder, the lower one where the last picture stopped
    // (which the lower bar's pace may not have shown yet).
    if (!results.Complete()) {
      m_imagesProgress.SetPos(results.PercentInFolder(imageCount));
      m_imageProgress.SetPos(m_lastImagePercent);
    }
    ShowTransferEnd(results, folder);
    m_cameraList.EnableWindow(TRUE);
    m_browseButton.EnableWindow(TRUE);
    m_option.EnableWindow(TRUE);
    m_optionNote.EnableWindow(TRUE);
    m_transferButton.EnableWindow(TRUE);
    m_eraseButton.EnableWindow(TRUE);
    m_imagesProgress.SetPos(0);
    m_imageProgress.SetPos(0);
  } else {
    ResetControls();
    ShowCameraGoneWarning();
  }
  m_closeButton.EnableWindow(TRUE);
  m_busy = false;
}

void CPixferryDlg::ShowTransferEnd(const TransferResults& results, const std::string& folder) {
  if (::GetForegroundWindow() != m_hWnd)
    CDesktopNotifier::Notify(TransferHeadline(results, folder), TransferCounts(results));
  const UINT icon = TransferNeedsWarning(results) ? MB_ICONWARNING : MB_ICONINFORMATION;
  if (ShowMessage(TransferMessage(results, folder).c_str(), icon,
                  results.copied > 0 ? kOpenFolderText : nullptr) == IDEXTRA)
    StandardDialogs::OpenFolder({folder});
}

bool CPixferryDlg::ConfirmFreeSpace(const char* folder) {
  FolderCheck check;
  if (!m_session.CheckFolder(folder, check) || check.bytesNotInFolder <= check.freeBytes)
    return true;
  const std::string text =
      ShortfallText(folder, check.freeBytes, check.notInFolder, check.bytesNotInFolder) +
      " Transfer anyway?";
  return ShowMessage(text.c_str(), MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

bool CPixferryDlg::ConfirmErase() {
  // Erase destroys pictures: say how many the folder does not hold, and default to No.
  char text[kMessageBufferSize];
  char folder[kFolderBufferSize] = {};
  m_folderBox.GetWindowText(folder, sizeof folder);
  FolderCheck check;
  bool checked = false;
  if (folder[0] != '\0') {
    // The copies are read back while the window answers, so nothing else may start.
    const std::array<CWnd*, 7> commands = WalkCommands();
    std::array<BOOL, 7> enabled{};
    for (std::size_t i = 0; i < commands.size(); ++i) enabled[i] = commands[i]->IsWindowEnabled();
    m_busy = true;
    DisableCommandsForWalk();
    checked = m_session.CheckFolder(folder, check, CopyCheck::kReadBack, this);
    for (std::size_t i = 0; i < commands.size(); ++i) commands[i]->EnableWindow(enabled[i]);
    m_busy = false;
  }
  if (checked && check.notInFolder > 0) {
    if (check.pictures == 1)
      std::snprintf(text, sizeof text, "%s\nThe image is not in the folder '%s'.",
                    kConfirmEraseText, folder);
    else
      std::snprintf(text, sizeof text, "%s\n%d of the %d images %s not in the folder '%s'.",
                    kConfirmEraseText, check.notInFolder, check.pictures,
                    check.notInFolder == 1 ? "is" : "are", folder);
  } else
    std::snprintf(text, sizeof text, "%s", kConfirmEraseText);
  return ShowMessage(text, MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2) == IDYES;
}

void CPixferryDlg::OnErase() {
  CWaitCursor wait;
  if (!m_session.IsConnected()) return;
  if (m_imageCount <= 0) {
    ShowMessage(kNoImagesText, MB_ICONINFORMATION);
    return;
  }
  if (!ConfirmErase()) return;

  m_busy = true;
  DisableCommandsForWalk();
  int imageCount = 0;
  int freeKB = 0;
  int totalKB = 0;
  if (m_session.ProcessImages(imageCount, freeKB, totalKB, false, true, false, this)) {
    const EraseResults& erased = m_session.GetEraseResults();
    ShowMessage(EraseMessage(erased).c_str(),
                erased.notErased > 0 ? MB_ICONWARNING : MB_ICONINFORMATION);
    m_imageCount = 0;
    OnSelchangeCamera();
    m_cameraList.EnableWindow(TRUE);
    m_browseButton.EnableWindow(TRUE);
  } else {
    ResetControls();
    ShowCameraGoneWarning();
  }
  m_cameraList.EnableWindow(TRUE);
  m_browseButton.EnableWindow(TRUE);
  m_option.EnableWindow(TRUE);
  m_optionNote.EnableWindow(TRUE);
  m_closeButton.EnableWindow(TRUE);
  m_busy = false;
}

void CPixferryDlg::OnBrowse() {
  char folder[kFolderBufferSize] = {};
  m_folderBox.GetWindowText(folder, sizeof folder);
  CQbDialogs dialogs(m_hWnd);
  char chosen[QB_MAX_PATH] = {};
  if (folder[0] != '\0') dialogs.SetInitialDir(folder);
  if (!dialogs.BrowseForDir(chosen)) return;
  m_folderBox.SetWindowText(chosen);
  m_offeredFolder.clear();
  m_settings.StoreFolder(chosen);
}

void CPixferryDlg::OnPreferences() {
  // The layout is the session's for the next walk; one under way keeps its own.
  if (m_busy) return;
  CPreferencesDlg preferences(m_session.GetSubfolders(), this);
  if (preferences.DoModal() != IDOK) return;
  m_session.SetSubfolders(preferences.GetSubfolders());
  m_settings.StoreSubfolders(preferences.GetSubfolders());
}

void CPixferryDlg::OnAutoRotate() {
  m_settings.StoreAutoRotate(m_option.GetCheck() == BST_CHECKED);
}

void CPixferryDlg::OnTimer(UINT_PTR id) {
  // Settings read in the background take the defaults' place, but not during a transfer.
  if (id == kPollTimer && !m_busy &&
      m_settings.GetState() == CPixferrySettings::State::Unreadable) {
    CPixferrySettings::Values stored;
    if (m_settings.PollBackgroundRead(stored)) ShowStoredSettings(stored);
  }
  if (id == kPollTimer && !m_session.IsConnected() && m_session.Connect()) {
    CWaitCursor wait;
    if (m_session.GetDeviceCount() > 0) {
      FillCameraList();
      if (m_session.IsConnected()) ShowMessage(kCameraDetectedText, MB_ICONINFORMATION);
    }
  } else if (id == kPollTimer && !m_busy && m_session.IsConnected() &&
             m_session.CamerasMayHaveChanged()) {
    FollowCameraChanges();
  }
  // A location handed over during a walk, or one whose camera was not listed yet.
  if (id == kPollTimer) SelectPendingLocation();
  CDialog::OnTimer(id);
}

void CPixferryDlg::OnClose() {
  if (m_transferring) return OfferStop();
  if (m_busy) return;  // an erase runs; the dialog must stay
  CDialog::OnClose();
}

void CPixferryDlg::OnOK() {
  if (m_transferring) return OfferStop();
  if (!m_busy) CDialog::OnOK();
}

void CPixferryDlg::OnCancel() {
  if (m_transferring) return OfferStop();
  if (!m_busy) CDialog::OnCancel();
}

void CPixferryDlg::OfferStop() {
  if (m_askingStop) return;  // the question is already on screen
  m_askingStop = true;
  const bool stop = ShowMessage(kStopQuestionText, MB_ICONQUESTION | MB_YESNO) == IDYES;
  m_askingStop = false;
  if (stop && m_transferring) m_session.RequestStop();
}

void CPixferryDlg::BeginStoppableTransfer() {
  m_transferring = true;
  m_closeButton.SetWindowText(kStopText);
  m_closeButton.EnableWindow(TRUE);
}

void CPixferryDlg::EndStoppableTransfer() {
  m_transferring = false;
  m_closeButton.EnableWindow(FALSE);
  m_closeButton.SetWindowText(kCloseText);
  ShowTitle(kAppName);
}

void CPixferryDlg::ShowTitle(const std::string& title) {
  if (title == m_shownTitle) return;
  m_shownTitle = title;
  SetWindowText(title.c_str());
}

BOOL CPixferryDlg::DestroyWindow() {
  m_laterStarts.reset();
  m_settings.StoreAutoRotate(m_option.GetCheck() == BST_CHECKED);
  if (m_session.IsConnected()) m_session.Disconnect();
  KillTimer(m_timerId);
  return CDialog::DestroyWindow();
}

BOOL CPixferryDlg::PreTranslateMessage(MSG* msg) {
  if (CSplashWindow::FilterMessage(msg)) return TRUE;
  return CDialog::PreTranslateMessage(msg);
}

void CPixferryDlg::OnSysCommand(UINT id, LPARAM lParam) {
  if ((id & 0xFFF0) == IDM_ABOUTBOX) {
    CSplashWindow::ShowPopup(0, IDB_SPLASH, this);
    return;
  }
  if ((id & 0xFFF0) == IDM_PREFERENCES) {
    OnPreferences();
    return;
  }
  CDialog::OnSysCommand(id, lParam);
}

void CPixferryDlg::OnPaint() {
  if (!IsIconic()) {
    CDialog::OnPaint();
    return;
  }
  CPaintDC dc(this);
  SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
  RECT client;
  GetClientRect(&client);
  const int x = (client.right - client.left - GetSystemMetrics(SM_CXICON) + 1) / 2;
  const int y = (client.bottom - client.top - GetSystemMetrics(SM_CYICON) + 1) / 2;
  dc.DrawIcon(x, y, m_hSmallIcon);
}

HCURSOR CPixferryDlg::OnQueryDragIcon() { return m_hSmallIcon; }

void CPixferryDlg::SetProgress(int imagesPercent, int imagePercent) {
  if (imagesPercent < 0 || imagesPercent > 100 || imagePercent < 0 || imagePercent > 100) return;
  m_imagesProgress.SetPos(imagesPercent);
  m_lastImagePercent = imagePercent;
  const auto now = std::chrono::steady_clock::now();
  if (imagePercent == 0 || imagePercent == 100 || now - m_imageBarMoved >= kImageBarInterval) {
    m_imageProgress.SetPos(imagePercent);
    m_imageBarMoved = now;
  }
}

void CPixferryDlg::ShowProgress(const WalkProgress& progress) {
  SetProgress(progress.itemsPercent, progress.itemPercent);
  if (!m_transferring) return;
  const std::string line = ProgressLine(progress);
  ShowTitle(line.empty() ? std::string(kAppName) : std::string(kAppName) + " - " + line);
}
