/*
 * Runs the built qbexif program as a child process on JPEG files made by ExifBuilder, then checks
 * its exit status, standard output and standard error. RunTool puts the program path, the
 * pre-quoted arguments and a redirect of standard error to a file into one shell command. It reads
 * standard output through popen and then reads the error file back. Quote turns each path into one
 * shell word.
 */
#include "ExifFixture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

using exif_fixture::ExifBuilder;
using exif_fixture::Ifd;

namespace {

// status is the exit code, or -1 when popen failed or the child did not exit normally.
struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// Runs qbexif with the arguments (already quoted for the shell).
ToolRun RunTool(const TempDir& temp, const std::string& arguments) {
  const std::string errFile = (temp / "stderr.txt").string();
  // Single quotes keep spaces in the program path within one shell word. Standard error goes to
  // its own file so it can be compared apart from standard output.
  const std::string command =
      std::string("'") + QBEXIF_PATH + "' " + arguments + " 2>'" + errFile + "'";
  ToolRun run;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, "", "popen failed"};
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) run.out.append(chunk, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.err = ReadFile(errFile);
  return run;
}

std::string Quote(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

}  // namespace

TEST(QbExifTool, PrintsOneReportPerFileWithTerminalLineEnds) {
  TempDir temp;
  const auto first = temp.write("a b.jpg", ExifBuilder(true).Ascii(271, "NIKON").Jpeg());
  const auto second =
      temp.write("c.jpg", ExifBuilder(false).Ascii(272, "E950").Rational(33434, 1, 30).Jpeg());
  const ToolRun run = RunTool(temp, Quote(first) + " " + Quote(second));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.find('\r'), std::string::npos);
  // rfind from position 0 matches only at the start, so the first report must open the output. The
  // second report follows one blank line later.
  EXPECT_EQ(
      run.out.rfind("==> " + first.string() + " <==\n[Camera]\n  Manufacturer:\t\tNIKON\n", 0), 0u);
  EXPECT_NE(run.out.find("\n\n==> " + second.string() + " <==\n[Camera]\n  Model:\t\t\tE950\n"),
            std::string::npos);
  EXPECT_NE(run.out.find("  Shutter Speed:\t\t1/30 sec.\n"), std::string::npos);
}

TEST(QbExifTool, NamesTheErrorOfEachFailingFile) {
  TempDir temp;
  const auto good = temp.write("good.jpg", ExifBuilder(true).Short(274, 6).Jpeg());
  const auto plain = temp.write("plain.jpg", std::string("\xFF\xD8\xFF\xD9", 4));
  const auto text = temp.write("notes.txt", "not a picture");
  const ToolRun run = RunTool(
      temp, Quote(plain) + " " + Quote(good) + " " + Quote(temp / "gone.jpg") + " " + Quote(text));
  // One failing file makes the exit status 1, while the good file is still reported on standard
  // output.
  EXPECT_EQ(run.status, 1);
  // Errors come in argument order, one line each, on standard error only.
  EXPECT_EQ(run.err, "qbexif: " + plain.string() +
                         ": no EXIF data (the first APP1 segment is missing or not Exif) (error "
                         "code 6)\n"
                         "qbexif: " +
                         (temp / "gone.jpg").string() +
                         ": the file does not exist (error code 1)\n"
                         "qbexif: " +
                         text.string() +
                         ": not a JPEG file (no start-of-image marker) (error code 5)\n");
  EXPECT_EQ(run.out.rfind("==> " + good.string() + " <==\n", 0), 0u);
}

TEST(QbExifTool, CallsAFileOf2GigabytesTooLarge) {
  TempDir temp;
  const auto huge = temp.write("movie.mov", "");
  // off_t{3} << 30 is 3,221,225,472 bytes, above the 2 GB limit named in the message.
  ASSERT_EQ(truncate(huge.c_str(), off_t{3} << 30), 0);  // sparse: nothing is written
  const ToolRun run = RunTool(temp, Quote(huge));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "qbexif: " + huge.string() + ": file too large (2 GB or more) (error code 9)\n");
}

TEST(QbExifTool, HelpAndUsage) {
  TempDir temp;
  const ToolRun help = RunTool(temp, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: qbexif FILE...", 0), 0u);
  // With no arguments the usage goes to standard error with status 1; --help prints it to standard
  // output with status 0.
  const ToolRun none = RunTool(temp, "");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("Usage:"), std::string::npos);
  const ToolRun unknown = RunTool(temp, "--frobnicate");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.err.rfind("qbexif: unknown option --frobnicate\n", 0), 0u);
}
