// qbexif: prints the EXIF report of every JPEG file named on the command line.

#include "Quillbox.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The longest report: about twenty lines, a few of them with a 1023-character text value.
constexpr int kReportSize = 32768;

// Called with stdout for -h or --help, and with stderr when the arguments are wrong.
void PrintUsage(std::FILE* stream) {
  std::fputs(
      "Usage: qbexif FILE...\n"
      "Prints the EXIF report of each JPEG file: a header line with the file name, then the\n"
      "camera section (manufacturer, model, Exif version and, for Canon pictures, firmware\n"
      "and owner) and the file section (name, date taken, file and image size, focal length,\n"
      "shutter speed, F-number, ISO and, for Canon pictures, focus and flash settings).\n"
      "\n"
      "Exit status: 0 when every file had EXIF data, 1 otherwise; each file without a report\n"
      "gets one line on standard error that says why.\n"
      "\n"
      "Options:\n"
      "  -h, --help  show this text\n"
      "  --          treat every later argument as a file name\n",
      stream);
}

struct ErrorText {
  int code;
  const char* text;
};

// Maps the codes from GetErrorCode to the message printed for a file that cannot be opened or
// reported; a code not listed here prints "unknown error".
constexpr ErrorText kErrorTexts[] = {
    {exifErrorUnreadable, "the file cannot be opened for reading"},
    {exifErrorFileMissing, "the file does not exist"},
    {exifErrorBadPath, "the path is empty or 260 characters or longer"},
    {exifErrorOutOfMemory, "out of memory"},
    {exifErrorNoFileSize, "the file is empty or its size cannot be determined"},
    {exifErrorNotJpeg, "not a JPEG file (no start-of-image marker)"},
    {exifErrorNoExif, "no EXIF data (the first APP1 segment is missing or not Exif)"},
    {exifErrorBadTiff, "unusable EXIF data (unknown byte order or no Exif sub-directory)"},
    {exifErrorShortRead, "the file could not be read completely"},
    {exifErrorFileTooLarge, "file too large (2 GB or more)"},
};

const char* TextOfError(int code) {
  for (const ErrorText& row : kErrorTexts)
    if (row.code == code) return row.text;
  return "unknown error";
}

// Prints the report of one file, after a blank line when another report came before it;
// false, with a message, when it has none.
bool PrintReport(const char* path, std::vector<char>& report, bool& printedBefore) {
  CQbExifFile file;
  if (!file.Open(path)) {
    const int code = file.GetErrorCode();
    std::fprintf(stderr, "qbexif: %s: %s (error code %d)\n", path, TextOfError(code), code);
    return false;
  }
  // Each file's report starts from an all-zero buffer of the same size, so nothing of the previous
  // file's report can stay in front of it.
  report.assign(report.size(), '\0');
  const bool any = file.GetExifInformation(report.data(), static_cast<int>(report.size()));
  // Read before Close, so it is the code that GetExifInformation left.
  const int code = file.GetErrorCode();
  file.Close();
  // With no error code, the file had EXIF data but no row had a value, and that case gets its own
  // message.
  if (!any) {
    std::fprintf(stderr, "qbexif: %s: %s\n", path,
                 code != exifErrorNone ? TextOfError(code) : "no report values in the EXIF data");
    return false;
  }
  // A blank line separates reports; the first report has none before it.
  if (printedBefore) std::putchar('\n');
  printedBefore = true;
  std::printf("==> %s <==\n", path);
  // The report ends its lines with "\r\n"; the terminal wants its own line ends.
  for (const char* c = report.data(); *c != '\0'; ++c)
    if (!(c[0] == '\r' && c[1] == '\n')) std::putchar(*c);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<const char*> files;
  bool optionsEnded = false;
  // Options are recognised only until "--"; after it, "-h" or "-x" is a file name.
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (!optionsEnded && (argument == "-h" || argument == "--help")) {
      PrintUsage(stdout);
      return 0;
    }
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
      continue;
    }
    // A lone "-" is taken as a file name, not as an unknown option.
    if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      std::fprintf(stderr, "qbexif: unknown option %s\n", argv[i]);
      PrintUsage(stderr);
      return 1;
    }
    files.push_back(argv[i]);
  }
  // When no file is named, the usage text goes to stderr and the status is 1.
  if (files.empty()) {
    PrintUsage(stderr);
    return 1;
  }

  // One buffer is reused for every file, zeroed by PrintReport before each report.
  std::vector<char> report(kReportSize);
  bool allReported = true;
  bool printedBefore = false;
  for (const char* path : files) {
    // Every file is tried, and one failure only changes the exit status.
    if (!PrintReport(path, report, printedBefore)) allReported = false;
    // Flushed after each file so a report reaches the output before a later file's message on
    // stderr when both streams go to one terminal.
    std::fflush(stdout);
  }
  return allReported ? 0 : 1;
}
