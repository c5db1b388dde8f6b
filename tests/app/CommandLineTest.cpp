// `pixferry --list` and `pixferry --transfer` as a user or a script runs them: the program
// itself, over simulated cameras, without a display, its output and exit status read back.
#include "PrivateMountNamespace.h"
#include "ScopedEnv.h"
#include "SimulatedBus.h"
#include "TempDir.h"

#include "Quillbox.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// Declared here so posix_spawn can hand the child the environment this process has at the moment
// of the spawn, including whatever the fixture's ScopedEnv members set or removed.
extern char** environ;

namespace {

namespace fs = std::filesystem;

/// What one run of the program gave.
struct Outcome {
  int status = -1;  ///< the exit status; 128 + the signal when one ended it
  std::string out;
  std::string err;
};

/// A started program whose standard output and error go to files.
class Started {
public:
  // argv[0] is the program's own path, followed by the given arguments. The child's standard
  // output and error go to the files out and err in `logs`, which are truncated so that each run
  // starts empty.
  Started(const std::vector<std::string>& arguments, const TempDir& logs) : logs_(logs) {
    std::vector<std::string> words{PIXFERRY_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers point into the strings held by `words`. `words` is left unchanged until the
    // spawn, so the pointers stay valid for posix_spawn.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, (logs.path() / "out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, (logs.path() / "err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // posix_spawn reports failure through its return value. When it fails, pid_ stays -1, so pid()
    // lets a caller see that no child exists and the destructor does nothing.
    if (::posix_spawn(&pid_, PIXFERRY_PATH, &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  // A child that is still running, because Wait was never called, is killed and reaped here. This
  // stops a test that failed early from leaving the program running or a zombie behind.
  ~Started() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // Two copies would both kill and reap the same process id.
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  pid_t pid() const { return pid_; }

  /// Waits for the end (killing the program after a minute).
  Outcome Wait() {
    Outcome run;
    int status = 0;
    // The loop polls every 10 ms, at most 6000 times, which gives the one minute. It stops early
    // once waitpid reaps the child.
    for (int i = 0; i < 6000 && ::waitpid(pid_, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // This checks once more after the last sleep. If the loop already reaped the child, this call
    // returns -1 rather than 0 and leaves `status` as the loop filled it.
    if (::waitpid(pid_, &status, WNOHANG) == 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
    }
    // Marks the child as reaped, so the destructor neither kills nor waits again.
    pid_ = -1;
    // This follows the shells' convention: SIGINT (2) gives 130, which the SIGINT test expects.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = ReadFile(logs_.path() / "out");
    run.err = ReadFile(logs_.path() / "err");
    return run;
  }

private:
  // A reference, so the TempDir must outlive this object. Wait reads the two log files from it.
  const TempDir& logs_;
  pid_t pid_ = -1;
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

/// Whether `text` holds a control character other than a line's end (and tabs, when
/// allowed).
bool HasControls(const std::string& text, bool tabs) {
  for (const char c : text) {
    // The cast matters because char may be signed. Without it, a UTF-8 byte such as 0xC2 would
    // compare as -62 and be counted as a control.
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n' && !(tabs && c == '\t')) || byte == 0x7F) return true;
  }
  return false;
}

// Members are built in declaration order. The three TempDirs therefore exist before the ScopedEnv
// members read home.path(). Each test gets fresh folders and a fresh environment.
class CommandLineTest : public ::testing::Test {
protected:
  /// A camera with `count` pictures, IMG_0001.JPG ..., of sizes and content no other camera
  /// of another first letter has.
  void AddCamera(const std::string& folder, const std::string& description, int count) {
    bus.AddCamera(folder, description);
    for (int i = 1; i <= count; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "DCIM/IMG_%04d.JPG", i);
      // Taking the seed from the folder's first letter keeps pictures of the same name on
      // different cameras apart. For example, folder "b-cam" ('b' is 98) gives picture 2 the seed
      // 9802 and 12802 as the first argument. Seeds from different letters differ by at least 100,
      // so they can clash only if count reaches 100.
      const auto seed = static_cast<unsigned>(i + 100 * folder.front());
      bus.AddFile(folder, name, PictureBytes(3000 + seed, seed));
    }
  }
  Outcome Pixferry(const std::vector<std::string>& arguments) {
    // The temporary Started is destroyed only after Wait has reaped the child, so its destructor
    // does nothing.
    return Started(arguments, logs).Wait();
  }
  std::vector<std::string> To(std::vector<std::string> arguments) {
    // Sends the copies to the fixture's own pictures folder rather than a stored or default one.
    arguments.insert(arguments.end(), {"--to", pictures.path().string()});
    return arguments;
  }

  TempDir logs;
  TempDir home;
  TempDir pictures;
  // Pointing HOME and XDG_CONFIG_HOME into `home` keeps the program's stored settings and its
  // default Pictures folder out of the real user's.
  ScopedEnv homeVariable{"HOME", home.path().string()};
  ScopedEnv config{"XDG_CONFIG_HOME", (home.path() / "config").string()};
  // No display of any kind: a program that needed one would fail.
  ScopedEnv display{"DISPLAY", std::nullopt};
  ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
  ScopedEnv platform{"QT_QPA_PLATFORM", std::nullopt};
  SimulatedBus bus;
};

// The cases run in order and share one camera and one pictures folder. The first transfer copies
// both pictures, the second finds them already there, and the quiet one prints nothing.
TEST_F(CommandLineTest, FlagsGiveTheirOutputAndExitStatus) {
  // AddCamera adds no pictures here; the two files go under CF/ to match the volume's folder. In
  // the --list line, 1000 and 4000 are the volume's free and total figures, 1024000 and 4096000,
  // each divided by 1024.
  AddCamera("s45", R"({"name": "Canon PowerShot S45",
                       "volumes": [{"folder": "CF", "total": 4096000, "free": 1024000}]})",
            0);
  bus.AddFile("s45", "CF/DCIM/IMG_0001.JPG", PictureBytes(3000, 1));
  bus.AddFile("s45", "CF/DCIM/IMG_0002.JPG", PictureBytes(3001, 2));
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;  // a part of standard output; "" for none at all
    std::string err;  // a part of standard error; "" for none at all
  };
  const std::string missing = (pictures.path() / "missing").string();
  const Case cases[] = {
      {{"--version"}, 0, "pixferry 1.5.0\n", ""},
      {{"--help"}, 0, "--transfer [--to FOLDER]", ""},
      {{"--list"}, 0, "Canon PowerShot S45\ts45\t2\t1000\t4000\n", ""},
      {To({"--transfer"}), 0, "IMG_0001.JPG: copied\nIMG_0002.JPG: copied\n", ""},
      {To({"--transfer"}), 0, "IMG_0001.JPG: already there\n", ""},
      {To({"--transfer", "--quiet"}), 0, "", ""},
      {{"--transfer", "--to", missing}, 4, "", "the folder '" + missing + "/' doesn't exist"},
      {{"--transfer", "--to", "relative/missing"}, 4, "", "doesn't exist"},
      {{"--transfer", "--camera", "Nikon D90"}, 3, "", "no camera is named 'Nikon D90'"},
      {{"--list", "--transfer"}, 2, "", "give one of --list, --transfer"},
      {{"--transfer", "--to"}, 2, "", "--to needs FOLDER"},
      {{"--transfer", "--bogus"}, 2, "", "unknown argument '--bogus'"},
      {{"--transfer", "--quiet", "--quiet"}, 2, "", "--quiet is given twice"},
      {{"--transfer", "--upright", "--no-upright"}, 2, "", "not both"},
      {{"--transfer", "--subfolders", "weekly"}, 2, "", "none of none, year/day, day, year/month"},
      {{"--list", "--erase-copied"}, 2, "", "--erase-copied goes only with --transfer"},
      {{"--quiet"}, 2, "", "give --list or --transfer"},
      {{"--list=yes"}, 2, "", "--list takes no value"},
  };
  for (const Case& c : cases) {
    std::string words;
    // The arguments are joined into the trace, so a failure names the case that caused it.
    for (const std::string& word : c.arguments) words += word + " ";
    SCOPED_TRACE(words);
    const Outcome run = Pixferry(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.out.empty())
      EXPECT_EQ(run.out, "");
    else
      EXPECT_TRUE(Has(run.out, c.out)) << run.out;
    if (c.err.empty())
      EXPECT_EQ(run.err, "");
    else
      EXPECT_TRUE(Has(run.err, c.err)) << run.err;
    // Tabs are allowed here because --list separates its fields with them.
    EXPECT_FALSE(HasControls(run.out, true)) << run.out;
  }
  // Only the two pictures exist after every case: the failing cases wrote nothing, and the later
  // transfers made no renamed duplicates.
  EXPECT_EQ(FilesIn(pictures.path()), (std::vector<std::string>{"IMG_0001.JPG", "IMG_0002.JPG"}));
}

TEST_F(CommandLineTest, ItemLinesAndTheClosingMessageNameEveryOutcome) {
  AddCamera("cam", R"({"volumes": [{"items": [{"path": "DCIM/IMG_0001.JPG"},
      {"path": "DCIM/IMG_0002.JPG"}, {"path": "DCIM/IMG_0003.JPG", "data_fails": true}]}]})",
            3);
  // A different file already holding the second picture's name forces a rename instead of "already
  // there".
  pictures.write("IMG_0002.JPG", "another picture of that name");
  const Outcome run = Pixferry(To({"--transfer"}));
  // Status 1 comes from the third item, whose data cannot be read.
  EXPECT_EQ(run.status, 1);
  // A copy is told once it has its name, which may come after later items' lines.
  for (const char* line : {"IMG_0001.JPG: copied\n", "IMG_0002.JPG: renamed to IMG_0002 (2).JPG\n",
                           "IMG_0003.JPG: failed: a file on the camera could not be read\n"})
    EXPECT_TRUE(Has(run.out, line)) << run.out;
  EXPECT_TRUE(Has(run.out, "2 images were copied to the folder")) << run.out;
  EXPECT_TRUE(Has(run.err, "1 item was not copied because")) << run.err;
}

TEST_F(CommandLineTest, SubfoldersSortTheCopiesByTheDayTheCameraListsThem) {
  // Fixing the zone makes the day folders independent of the machine's time zone. The two times
  // are 87000 s apart, more than a day, so each lands in its own folder.
  const ScopedEnv zone("TZ", "UTC0");
  bus.AddCamera("cam", R"({"volumes": [{"items": [
      {"path": "DCIM/IMG_0001.JPG", "time": 1797415200},
      {"path": "DCIM/IMG_0002.JPG", "time": 1797502200}]}]})");
  for (const char* name : {"DCIM/IMG_0001.JPG", "DCIM/IMG_0002.JPG"})
    bus.AddFile("cam", name, PictureBytes(3000, static_cast<unsigned>(name[15])));
  const Outcome run = Pixferry(To({"--transfer", "--subfolders", "year/day"}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Has(run.out, "2 images were copied into 2 folders by date.")) << run.out;
  EXPECT_EQ(FilesIn(pictures.path() / "2026" / "2026-12-16"),
            (std::vector<std::string>{"IMG_0001.JPG"}));
  EXPECT_EQ(FilesIn(pictures.path() / "2026" / "2026-12-17"),
            (std::vector<std::string>{"IMG_0002.JPG"}));
}

TEST_F(CommandLineTest, NamesOfAnyBytesArePrintedWithoutControls) {
  AddCamera("evil", "{\"name\": \"Cam\\u001b[2J\\u0007\\tX\\u202egpj.exe\\u0085\"}", 1);
  const Outcome list = Pixferry({"--list"});
  EXPECT_EQ(list.status, 0);
  // Each control byte, the tab included, and each byte of the non-ASCII characters is printed as
  // \xNN. Only the text up to the picture count "\t1\t" is compared, leaving the volume figures
  // after it unchecked.
  EXPECT_EQ(list.out.substr(0, list.out.rfind("\t1\t") + 3),
            "Cam\\x1B[2J\\x07\\x09X\\xE2\\x80\\xAEgpj.exe\\xC2\\x85\tevil\t1\t");
}

TEST_F(CommandLineTest, WithoutACameraListAndTransferSayNoneAndExitThree) {
  // No camera was added, so both commands must fail the same way, with nothing on standard output.
  for (const auto& arguments : {std::vector<std::string>{"--list"}, To({"--transfer"})}) {
    const Outcome run = Pixferry(arguments);
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "pixferry: no camera found\n");
  }
}

TEST_F(CommandLineTest, SeveralCamerasNeedACameraByNameOrPort) {
  AddCamera("a-cam", R"({"name": "Canon PowerShot A40"})", 1);
  AddCamera("b-cam", R"({"name": "Nikon D90"})", 2);
  // With two cameras and no --camera, nothing is copied. Standard error lists each camera's name
  // and port, separated by a tab, so the user can choose one.
  const Outcome several = Pixferry(To({"--transfer"}));
  EXPECT_EQ(several.status, 2);
  EXPECT_TRUE(Has(several.err, "Canon PowerShot A40\ta-cam\n")) << several.err;
  EXPECT_TRUE(Has(several.err, "Nikon D90\tb-cam\n")) << several.err;
  EXPECT_TRUE(FilesIn(pictures.path()).empty());

  // The camera is chosen by name here and by port below, written with "=". Both cameras have an
  // IMG_0001.JPG, but their contents differ, so the second copy is renamed rather than skipped.
  // That gives 2 + 1 = 3 files.
  EXPECT_EQ(Pixferry(To({"--transfer", "--camera", "Nikon D90"})).status, 0);
  EXPECT_EQ(FilesIn(pictures.path()).size(), 2u);
  EXPECT_EQ(Pixferry(To({"--transfer", "--camera=a-cam"})).status, 0);
  EXPECT_EQ(FilesIn(pictures.path()).size(), 3u);
}

TEST_F(CommandLineTest, ACameraThatCannotBeOpenedExitsThree) {
  // (A busy camera would first be offered to the desktop's mounts through GIO, whose
  // threads ThreadSanitizer cannot follow; the session's tests cover that way.)
  AddCamera("locked", R"({"open_refusal": "permission"})", 1);
  const Outcome run = Pixferry(To({"--transfer"}));
  EXPECT_EQ(run.status, 3);
  EXPECT_TRUE(Has(run.err, "you do not have permission to use the camera")) << run.err;
}

TEST_F(CommandLineTest, AFolderThatCannotBeWrittenExitsFour) {
  AddCamera("cam", "", 1);
  // Read-only for every user, root too: a read-only mount.
  const int status = InPrivateMountNamespace([&] {
    if (::mount("card", pictures.path().c_str(), "tmpfs", MS_RDONLY, nullptr) != 0)
      return kNoPrivateMount;
    const Outcome run = Pixferry(To({"--transfer"}));
    return run.status == 4 && Has(run.err, "cannot be written") ? 0 : 1;
  });
  if (status == kNoPrivateMount) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(status, 0);
}

TEST_F(CommandLineTest, TheStoredFolderAndOptionAreReadAndNeverWritten) {
  AddCamera("cam", "", 1);
  const TempDir stored;
  const char* key = "Software\\Orvelle\\Pixferry";
  // Without --to, the transfer must use this stored folder.
  ASSERT_TRUE(CQbRegistry::SetValueString("HKEY_CURRENT_USER", key, "ImageDirectory",
                                          stored.path().c_str()));
  const fs::path store = home.path() / "config/quillbox/registry.db";
  const std::string before = ReadFile(store);
  const Outcome run = Pixferry({"--transfer", "--upright"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FilesIn(stored.path()), std::vector<std::string>{"IMG_0001.JPG"});
  int option = -1;
  EXPECT_FALSE(CQbRegistry::GetValueInt("HKEY_CURRENT_USER", key, "ImageAutoRotate", &option))
      << "the option given is not stored";
  // The store must be byte-identical, so the run read the setting without rewriting the file.
  EXPECT_EQ(ReadFile(store), before);
}

TEST_F(CommandLineTest, WithoutAStoredFolderThePicturesFolderIsMade) {
  AddCamera("cam", "", 1);
  const Outcome run = Pixferry({"--transfer"});
  EXPECT_EQ(run.status, 0) << run.err;
  // With no stored folder and no --to, the copies go to Pictures under HOME, which the fixture
  // points into its temp folder.
  EXPECT_EQ(FilesIn(home.path() / "Pictures"), std::vector<std::string>{"IMG_0001.JPG"});
}

TEST_F(CommandLineTest, EraseCopiedDeletesOnlyVerifiedCopies) {
  AddCamera("cam", R"({"volumes": [{"items": [{"path": "DCIM/IMG_0001.JPG"},
      {"path": "DCIM/IMG_0002.JPG"}, {"path": "DCIM/IMG_0003.JPG"},
      {"path": "DCIM/IMG_0004.JPG", "data_fails": true}]}]})",
            4);
  // The first transfer copies three pictures. The fourth fails, which gives status 1.
  ASSERT_EQ(Pixferry(To({"--transfer"})).status, 1);
  // A copy damaged after the transfer, its size and time as they were: only reading it back
  // shows the change.
  const fs::path damaged = pictures / "IMG_0002.JPG";
  const auto time = fs::last_write_time(damaged);
  std::string bytes = ReadFile(damaged);
  // XOR with 0x55 changes byte 100 for certain. Restoring the write time keeps size and time
  // unchanged, so only a comparison of the contents can catch it.
  bytes[100] ^= 0x55;
  std::ofstream(damaged, std::ios::binary | std::ios::trunc) << bytes;
  fs::last_write_time(damaged, time);

  const Outcome run = Pixferry(To({"--transfer", "--erase-copied"}));
  EXPECT_EQ(run.status, 1) << "two items stay on the camera";
  EXPECT_TRUE(Has(run.out, "2 images were erased from the camera.")) << run.out;
  EXPECT_TRUE(Has(run.out, "2 images were kept on the camera")) << run.out;
  // Pictures 1 and 3 have copies that match, so they are erased. Picture 2's copy differs, and
  // picture 4 was never copied.
  EXPECT_FALSE(fs::exists(bus.path() / "cam/DCIM/IMG_0001.JPG"));
  EXPECT_TRUE(fs::exists(bus.path() / "cam/DCIM/IMG_0002.JPG")) << "its copy is damaged";
  EXPECT_FALSE(fs::exists(bus.path() / "cam/DCIM/IMG_0003.JPG"));
  EXPECT_TRUE(fs::exists(bus.path() / "cam/DCIM/IMG_0004.JPG")) << "it was never copied";
}

TEST_F(CommandLineTest, SigintMidTransferFinishesOrDropsThePictureWholeAndDeletesNothing) {
  // Half a second a picture.
  bus.AddCamera("cam", R"({"bytes_per_second": 200000})");
  const std::vector<std::string> names = {"IMG_0001.JPG", "IMG_0002.JPG", "IMG_0003.JPG"};
  for (unsigned i = 0; i < names.size(); ++i)
    bus.AddFile("cam", "DCIM/" + names[i], PictureBytes(100000, i));
  Started started(To({"--transfer", "--erase-copied"}), logs);
  ASSERT_GT(started.pid(), 0);
  // Stopped once the first copy has its name, so inside the second picture.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The 20-second deadline keeps a stalled program from hanging the test. The signal is sent in
  // any case.
  while (!fs::exists(pictures / names[0]) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The command line runs without widgets and without the window system's libraries.
  const std::string maps = ReadFile("/proc/" + std::to_string(started.pid()) + "/maps");
  EXPECT_FALSE(Has(maps, "libQt6Widgets")) << maps;
  EXPECT_FALSE(Has(maps, "libxcb")) << maps;
  ::kill(started.pid(), SIGINT);
  const Outcome run = started.Wait();

  // 130 is 128 + SIGINT (2), as Wait reports it.
  EXPECT_EQ(run.status, 130) << run.err;
  EXPECT_TRUE(Has(run.out, "before the transfer was stopped")) << run.out;
  EXPECT_FALSE(Has(run.out, "erased")) << run.out;
  const std::vector<std::string> copies = FilesIn(pictures.path());
  ASSERT_LT(copies.size(), names.size()) << "the transfer ended before the signal";
  for (const std::string& copy : copies) {
    // copy[7] is the picture number's last digit. For example, "IMG_0001.JPG" gives 0, the seed
    // its PictureBytes used, so each copy must match its source byte for byte.
    const auto index = static_cast<unsigned>(copy[7] - '1');
    EXPECT_EQ(ReadFileBytes(pictures / copy), PictureBytes(100000, index)) << copy;
  }
  // Nothing may be erased after an interrupted transfer, not even the pictures that were fully
  // copied.
  for (const std::string& name : names)
    EXPECT_TRUE(fs::exists(bus.path() / "cam/DCIM" / name)) << name << " stays on the camera";
}

}  // namespace
