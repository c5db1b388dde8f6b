#pragma once

#include "CameraSession.h"
#include "PixferrySettings.h"
#include "ProgressReceiver.h"
#include "ui/Button.h"
#include "ui/ComboBox.h"
#include "ui/Dialog.h"
#include "ui/Edit.h"
#include "ui/ProgressCtrl.h"
#include "ui/Static.h"

#include <array>
#include <chrono>
#include <memory>
#include <string>

class CDesktopMounts;
class CInstanceChannel;
class CLaterStarts;

/// Pixferry's main window: the camera list with the camera's memory and image count, the
/// destination folder, the orientation option, the two progress bars and the commands
/// Transfer, Erase and Close, and Preferences and About in the window menu. Owns the camera session
/// for its whole life, looks for a camera every two seconds while none is connected, and keeps the
/// folder and the option in the settings store when the program's settings key exists. A camera the
/// desktop's file system holds is released from it when opening finds it busy.
class CPixferryDlg : public CDialog, public CProgressReceiver {
public:
  explicit CPixferryDlg(CWnd* parent = nullptr);
  ~CPixferryDlg() override;

  /// Selects the camera or memory card at `location` (see CCameraLocation) as soon as it is
  /// listed and no transfer or erase runs; before the dialog is made, it is selected when
  /// the cameras are first listed. A location that names no camera is kept until one
  /// appears there or another location comes.
  void SelectLocation(const std::string& location);
  /// Once the dialog is made, takes the locations that later starts of the program hand over
  /// through `channel` (the first start's, kept by the caller): each brings the window to
  /// the front and selects its camera.
  void ListenForLaterStarts(CInstanceChannel* channel) { m_channel = channel; }

  /// Stores the option (unless the settings could not be read), disconnects the camera and
  /// stops the poll, then destroys the window.
  BOOL DestroyWindow() override;
  /// Offers key and mouse presses to the popup first: a press that closes it is used up.
  BOOL PreTranslateMessage(MSG* msg) override;
  /// The no-camera state: placeholder entry, empty figures, commands off. The folder and
  /// the option are the user's and stay as they are.
  void ResetControls();
  /// Moves the upper (images) and lower (current image) bars; nothing unless both are in
  /// 0..100.
  void SetProgress(int imagesPercent, int imagePercent);
  /// Moves the bars and, during a transfer, tells in the title how far it is and how fast
  /// it goes.
  void ShowProgress(const WalkProgress& progress) override;

protected:
  void DoDataExchange(CDataExchange* exchange) override;
  /// Close and Escape: during a transfer they offer to stop it; otherwise they end the
  /// dialog.
  void OnOK() override;
  void OnCancel() override;
  BOOL OnInitDialog() override;
  void OnSysCommand(UINT id, LPARAM lParam);
  void OnPaint();
  HCURSOR OnQueryDragIcon();
  void OnBrowse();
  void OnAutoRotate();
  /// The window menu's Preferences: the folders by date, stored and used from the next
  /// transfer on when the dialog is left with OK. Not during a walk.
  void OnPreferences();
  void OnTransfer();
  void OnErase();
  void OnSelchangeCamera();
  void OnClose();
  void OnTimer(UINT_PTR id);
  DECLARE_MESSAGE_MAP()

private:
  /// Shows the stored folder and option; without a stored folder, offers the desktop's
  /// pictures folder.
  void LoadSettings();
  void ShowStoredSettings(const CPixferrySettings::Values& stored);
  void FillCameraList();
  /// Lists the session's cameras and selects the entry of `selectedCamera`'s index.
  void ListCameraNames(int selectedCamera);
  /// A camera was plugged or unplugged while connected: the list follows, the selection
  /// stays; without the selected camera the dialog goes back to the no-camera state.
  void FollowCameraChanges();
  /// During a transfer the Close button reads "Stop" and is enabled, and the title tells
  /// how far the transfer is; afterwards both are as before (Close disabled).
  void BeginStoppableTransfer();
  void EndStoppableTransfer();
  /// Asks whether to stop the transfer under way and, on Yes, asks the session to stop.
  void OfferStop();
  void ShowTitle(const std::string& title);
  /// The list, Browse, the option, its second line, Transfer, Erase and Close.
  std::array<CWnd*, 7> WalkCommands();
  /// Disables the commands a walk disables.
  void DisableCommandsForWalk();
  /// A message box over the dialog; `extraButton` (may be null) adds a button answered with
  /// IDEXTRA.
  int ShowMessage(const char* text, UINT type, const char* extraButton = nullptr);
  /// The closing message of a transfer, offering to open the folder when anything was
  /// copied; a notice on the desktop first when the window is not the active one.
  void ShowTransferEnd(const TransferResults& results, const std::string& folder);
  void OnLaterStart(const std::string& location);
  /// The index of the listed camera the pending location names, which is then no longer
  /// pending; -1 when there is none.
  int TakeLocatedCamera();
  /// Selects the camera of the pending location, unless a walk runs or it is not listed.
  void SelectPendingLocation();
  void ShowCameraGoneWarning();
  /// When the pictures not yet in `folder` need more room than it has, asks whether to go
  /// on (default No); true to go on.
  bool ConfirmFreeSpace(const char* folder);
  /// Asks before an erase (default No), saying how many pictures the folder does not hold;
  /// the copies are read back first, the bars showing how far, the commands disabled.
  bool ConfirmErase();
  /// When the last attempt to open the camera failed for another reason than the camera
  /// being gone, says why (once for the same reason) and gives true.
  bool ReportCameraNotOpened();

  CStatic m_optionNote;
  CButton m_option;
  CButton m_closeButton;
  CEdit m_imagesBox;
  CEdit m_availableMemoryBox;
  CEdit m_totalMemoryBox;
  CProgressCtrl m_imagesProgress;
  CProgressCtrl m_imageProgress;
  CButton m_eraseButton;
  CButton m_transferButton;
  CButton m_browseButton;
  CEdit m_folderBox;
  CComboBox m_cameraList;
  HICON m_hIcon;
  HICON m_hSmallIcon;
  std::unique_ptr<CDesktopMounts> m_desktopMounts;
  CCameraSession m_session;
  CPixferrySettings m_settings;
  std::string m_offeredFolder;  // the pictures folder, while the folder box offers it
  int m_imageCount = 0;
  bool m_busy = false;
  CDResult m_reportedHold = CD_OK;  // why the camera could not be opened, once told
  bool m_transferring = false;      // a transfer runs (m_busy too); Stop is offered
  bool m_askingStop = false;
  std::string m_shownTitle;
  std::chrono::steady_clock::time_point m_imageBarMoved;
  int m_lastImagePercent = 0;  // the lower bar's last value, shown or not
  UINT_PTR m_timerId = 0;
  std::string m_pendingLocation;  // a camera to select once it is listed
  CInstanceChannel* m_channel = nullptr;
  std::unique_ptr<CLaterStarts> m_laterStarts;
};
