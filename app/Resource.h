#pragma once

// Numbers of Pixferry's resources, controls and commands.

constexpr unsigned IDD_PIXFERRY_DIALOG = 102;
constexpr unsigned IDD_PREFERENCES = 103;
constexpr unsigned IDR_MAINFRAME = 128;  ///< the program's icon, 16 x 16 and 32 x 32
constexpr unsigned IDI_SMALL = 130;      ///< the small window icon, 16 x 16
constexpr unsigned IDB_SPLASH = 133;     ///< the splash picture, 520 x 320

constexpr int IDC_CAMERA = 1001;
constexpr int IDC_FOLDER = 1002;
constexpr int IDC_BROWSE = 1003;
constexpr int IDC_TRANSFER = 1004;
constexpr int IDC_ERASE = 1005;
constexpr int IDC_PROGRESS_IMAGE = 1006;   ///< completion of the current image
constexpr int IDC_PROGRESS_IMAGES = 1007;  ///< share of images transferred
constexpr int IDC_TOTAL_MEMORY = 1008;
constexpr int IDC_AVAILABLE_MEMORY = 1009;
constexpr int IDC_IMAGES = 1010;
constexpr int IDC_AUTO_ROTATE = 1011;
constexpr int IDC_AUTO_ROTATE_NOTE = 1012;  ///< the option's second line
constexpr int IDC_SUBFOLDERS = 1013;        ///< Preferences: the dated folders' layout

constexpr unsigned IDM_ABOUTBOX = 16;     ///< the system menu's "&About"
constexpr unsigned IDM_PREFERENCES = 32;  ///< the system menu's "&Preferences..."
