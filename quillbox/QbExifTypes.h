#pragma once

// The enumerations of CQbExifFile's interface, shared with its internal parts and qbexif.

/// Why the last operation of a CQbExifFile failed, as GetErrorCode gives it. The numbers are
/// part of the interface: programs store and print them.
enum EExifError {
  /// Nothing failed; also what a file that exists but cannot be opened for reading gives.
  exifErrorNone = 0,
  exifErrorUnreadable = exifErrorNone,
  exifErrorFileMissing = 1,   ///< the file does not exist
  exifErrorBadPath = 2,       ///< the path is empty or QB_MAX_PATH characters or longer
  exifErrorOutOfMemory = 3,   ///< the file or the report's scratch could not be allocated
  exifErrorNoFileSize = 4,    ///< the file is empty, or not a regular file with a size
  exifErrorNotJpeg = 5,       ///< the file does not start with the FF D8 marker
  exifErrorNoExif = 6,        ///< no APP1 segment before the first scan, or the first not "Exif"
  exifErrorBadTiff = 7,       ///< TIFF byte order unknown, or no Exif sub-directory (tag 34665)
  exifErrorShortRead = 8,     ///< fewer bytes read than the file's size
  exifErrorFileTooLarge = 9,  ///< the file is 2 GB or larger, past a 32-bit length
};

/// Selects the value that the Canon maker-note decoder gives.
enum EMakerNoteTag {
  mntMacroMode = 0,
  mntFocusType = 1,
  mntFocusMode = 2,
  mntFocalRange = 3,
  mntFlashMode = 4,
  mntFlashFired = 5,
  mntIsoSpeed = 6,
  mntFirmware = 7,
  mntOwnerName = 8,
};
