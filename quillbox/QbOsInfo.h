#pragma once

#include "QbExport.h"

/// Questions about the running system: its version (by the Windows naming tables; on
/// Linux the names are empty and the tests false), folders, display and computer name.
/// Texts are returned in static buffers, one per operation and shared by the whole process:
/// each stays valid until the next call of the same operation. Callers copy what they keep.
class QB_API CQbOsInfo {
public:
  CQbOsInfo();
  CQbOsInfo(const CQbOsInfo& other);
  CQbOsInfo& operator=(const CQbOsInfo& other);
  virtual ~CQbOsInfo();

  /// The system folder, ending with '/'; empty text on failure.
  static const char* GetDirSystem();
  /// The folder for temporary files, ending with '/'; empty text on failure.
  static const char* GetDirTemp();
  /// The Windows folder (here the root), ending with '/'; empty text on failure.
  static const char* GetDirWindows();

  /// Bits per pixel of the current display mode; -1 without a display.
  static int GetDisplayBpp();
  /// 2 to the power GetDisplayBpp(), truncated: 0 without a display, and the largest int
  /// (2147483647) for 31 bits or more, whose count does not fit an int.
  static int GetDisplayColors();
  /// Refresh rate of the current display mode in hertz; -1 without a display.
  static int GetDisplayRefreshFrequency();
  /// Width of the primary screen in pixels; 0 without a display.
  static int GetDisplayResolutionWidth();
  /// Height of the primary screen in pixels; 0 without a display.
  static int GetDisplayResolutionHeight();

  /// The computer's name, at most 15 characters; empty text on failure.
  static const char* GetPcName();

  /// The Windows version's name ("Windows XP", "Windows 95 B", ...); empty text for a
  /// platform outside the Windows families or when the version cannot be read.
  static const char* GetOsPlatform();
  /// The version record's service-pack text; empty text if there is none.
  static const char* GetOsAdditionalInfo();
  /// Major and minor version read as "major.minor": 5.1 for 5.1, 4.1 for 4.10, 3.51 for
  /// 3.51; 0.0 when the version cannot be read.
  static double GetOsVersionNumber();
  /// The build number (its low 16 bits for the 95/98/Me family); 0 for other platforms or
  /// when the version cannot be read.
  static int GetOsVersionBuildNumber();

  // Version tests; each is false when the version cannot be read.
  static bool IsOsPlatformWindows();
  static bool IsOsPlatformNT();
  static bool IsWindows95();
  static bool IsWindows95SP1();
  static bool IsWindows95OSR2();
  static bool IsWindows98();
  static bool IsWindows98SP1();
  static bool IsWindows98SE();
  static bool IsWindowsME();
  static bool IsWindowsNT351();
  static bool IsWindowsNT4();
  static bool IsWindows2000();
  static bool IsWindowsXP();
  static bool IsWindowsDotNet();
};
