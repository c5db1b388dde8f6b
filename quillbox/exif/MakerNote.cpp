/*
 * Turns a Canon maker note in the EXIF data into display texts. Text finds the note's bounds from
 * the maker-note entry, then takes one of three paths: it maps a value of the camera-settings
 * SHORT array through a table, formats the focal range from three of those values, or takes an
 * ASCII entry. Every entry it uses must lie inside the note. The result is copied into one
 * file-level buffer that each call clears and overwrites, so a caller must use or copy a text
 * before calling Text again.
 */
#include "exif/MakerNote.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <span>

#include "exif/ValueText.h"

namespace quillbox::exif {
namespace {

// Shared by every CCanonMakerNote; the pointer that Text returns points here.
char g_makerNoteText[CCanonMakerNote::kTextSize];

constexpr int kTagMakerNote = 37500;
constexpr int kNoteCameraSettings = 1;

// What the numbers of the camera settings mean.
constexpr ValueText kMacroModes[] = {{1, "Yes"}, {2, "No"}};
constexpr ValueText kFocusTypes[] = {{0, "Manual"}, {1, "Auto"}, {3, "Close-up"}, {8, "Locked"}};
constexpr ValueText kFocusModes[] = {{0, "One-shot"}, {1, "AI Servo"},   {2, "AI Focus"}, {3, "AF"},
                                     {4, "Single"},   {5, "Continuous"}, {6, "MF"}};
constexpr ValueText kFlashModes[] = {
    {0, "Flash not fired"},        {1, "Auto"},           {2, "On"},
    {3, "Red-eye reduction"},      {4, "Slow synchro"},   {5, "Auto + red-eye reduction"},
    {6, "On + red-eye reduction"}, {16, "External flash"}};
constexpr ValueText kFlashFired[] = {{0, "No"}, {1, "Yes"}};
constexpr ValueText kIsoSpeeds[] = {
    {15, "Auto"}, {16, "50"}, {17, "100"}, {18, "200"}, {19, "400"}};

// A value of the camera settings: its index in the array and the texts of its numbers.
struct CameraSetting {
  EMakerNoteTag which;
  int index;
  std::span<const ValueText> texts;
};
// For example, mntFocusType reads SHORT 18 of the array, so a value of 3 shows as "Close-up",
// while 2, which kFocusTypes does not name, gives the empty text.
constexpr CameraSetting kCameraSettings[] = {
    {mntMacroMode, 1, kMacroModes},   {mntFocusType, 18, kFocusTypes},
    {mntFocusMode, 7, kFocusModes},   {mntFlashMode, 4, kFlashModes},
    {mntFlashFired, 28, kFlashFired}, {mntIsoSpeed, 16, kIsoSpeeds},
};

// The focal range: the longest and shortest focal length in focal units per millimetre.
constexpr int kLongestFocalIndex = 23;
constexpr int kShortestFocalIndex = 24;
constexpr int kFocalUnitsIndex = 25;

// The texts of the note: the maker-note tag of each.
struct NoteText {
  EMakerNoteTag which;
  int tag;
};
constexpr NoteText kNoteTexts[] = {{mntFirmware, 7}, {mntOwnerName, 9}};

}  // namespace

const char* CCanonMakerNote::Text(EMakerNoteTag which) const {
  // Clearing the buffer first means every early return hands back the empty text.
  std::memset(g_makerNoteText, 0, sizeof g_makerNoteText);
  Bounds note{};
  if (!FindBounds(note)) return g_makerNoteText;
  Scratch scratch;
  const char* text = "";
  // Tags from mntMacroMode through mntIsoSpeed go to the camera settings and the firmware and
  // owner tags go to the ASCII entries; any other tag leaves the empty text.
  if (which >= mntMacroMode && which <= mntIsoSpeed) text = SettingText(note, which, scratch);
  for (const NoteText& row : kNoteTexts)
    if (row.which == which) text = AsciiText(note, row.tag);
  // The text may point into scratch on this stack frame, so it is copied into the shared buffer
  // before returning, cut to 255 characters to leave room for the terminator.
  const size_t length = strnlen(text, kTextSize - 1);
  std::memcpy(g_makerNoteText, text, length);
  g_makerNoteText[length] = '\0';
  return g_makerNoteText;
}

bool CCanonMakerNote::FindBounds(Bounds& note) const {
  // The four bytes at entry + 4 give the note's length, and those at entry + 8 give its offset
  // from the TIFF base.
  const int entry = m_reader.FindEntry(kTagMakerNote);
  int length = 0, offset = 0;
  if (entry < 0 || !m_reader.ReadInside(entry + 4LL, 4, length) ||
      !m_reader.ReadInside(entry + 8LL, 4, offset))
    return false;
  note.start = static_cast<long long>(m_reader.TiffBase()) + offset;
  // For example, a TIFF base of 12, an offset of 800 and a length of 1200 give the note [812,
  // 2012).
  note.end = note.start + length;
  return true;
}

int CCanonMakerNote::FindInNote(const Bounds& note, int tag) const {
  // FindMarker takes an int start, so a note that starts below zero or past INT_MAX is treated as
  // having no entries.
  if (note.start < 0 || note.start > INT_MAX) return -1;
  const int found = m_reader.FindMarker(tag, static_cast<int>(note.start), note.end);
  // A match past the note's end, or a -1 from FindMarker, is not contained in the note and gives
  // -1.
  return note.Contain(found) ? found : -1;
}

const char* CCanonMakerNote::SettingText(const Bounds& note, EMakerNoteTag which,
                                         Scratch& scratch) const {
  const int entry = FindInNote(note, kNoteCameraSettings);
  int type = 0, offset = 0;
  // The camera settings count only when they are stored as SHORTs; the offset at entry + 8 is
  // relative to the TIFF base, like the note's own offset.
  if (entry < 0 || !m_reader.ReadInside(entry + 2LL, 2, type) || type != kTypeShort ||
      !m_reader.ReadInside(entry + 8LL, 4, offset))
    return "";
  const long long settings = static_cast<long long>(m_reader.TiffBase()) + offset;
  // Only the start of the array is checked against the note; each value is then read through
  // ReadInside.
  if (!note.Contain(settings)) return "";
  if (which == mntFocalRange) return FocalRangeText(settings, scratch);
  int value = 0;
  // An unreadable value falls through the loop to the empty text.
  for (const CameraSetting& setting : kCameraSettings)
    if (setting.which == which && ReadSetting(settings, setting.index, value))
      return TextOf(value, setting.texts);
  return "";
}

const char* CCanonMakerNote::FocalRangeText(long long settings, Scratch& scratch) const {
  int longest = 0, shortest = 0, units = 0;
  // Focal units of 0 would divide by zero; no focal range is known then.
  if (!ReadSetting(settings, kLongestFocalIndex, longest) ||
      !ReadSetting(settings, kShortestFocalIndex, shortest) ||
      !ReadSetting(settings, kFocalUnitsIndex, units) || units == 0)
    return "";
  // For example, longest 180, shortest 45 and 3 units per millimetre give "15.0 - 60.0 mm".
  std::snprintf(scratch, sizeof scratch, "%.1f - %.1f mm", static_cast<double>(shortest) / units,
                static_cast<double>(longest) / units);
  return scratch;
}

bool CCanonMakerNote::ReadSetting(long long settings, int index, int& value) const {
  // Each setting is two bytes, so index n starts 2n bytes into the array; index 18 starts at +36.
  return m_reader.ReadInside(settings + 2LL * index, 2, value);
}

const char* CCanonMakerNote::AsciiText(const Bounds& note, int tag) const {
  const int entry = FindInNote(note, tag);
  int type = 0;
  // Only an entry of ASCII type is used, and its text is read from the reader at the entry's
  // position.
  if (entry >= 0 && m_reader.ReadInside(entry + 2LL, 2, type) && type == kTypeAscii)
    return m_reader.GetValueStringAtPos(entry);
  return "";
}

}  // namespace quillbox::exif
