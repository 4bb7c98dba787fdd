// The files ostrak-scan writes: no input and no other output is one of them,
// all are checked before any is written, and each is written whole or not at
// all, the file it replaces kept whole on a failure.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "scan/program_runs.h"
#include "scan/run_scan.h"
#include "scan/synthetic_image.h"

namespace ostrak::scan {
namespace {

namespace fs = std::filesystem;
using testing::Outcome;
using testing::read_file;
using testing::run_binary;
using testing::write_file;

const std::string HAND_MADE = "; made by hand\nlabel       82000 Reset\n";

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The names in a folder, but the run's caught output streams.
std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name != ".stdout" && name != ".stderr") names.insert(name);
  }
  return names;
}

class ScanOutputs : public ::testing::Test, public testing::FourBankImage {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ostrak-scan-outputs-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    write_file(folder / "ecu.bin", image({0, 1, 8, 9}, false));
  }
  void TearDown() override {
    // A test that made its folder read-only gives it back first.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(folder);
  }

  Outcome scan(std::vector<std::string> args) {
    args.insert(args.begin(), "ostrak-scan");
    std::ostringstream out;
    std::ostringstream err;
    Outcome run;
    run.status = run_scan(args, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
  }
  std::string path(const std::string& name) const { return (folder / name).string(); }

  fs::path folder;
};

TEST_F(ScanOutputs, AnOutputThatIsAnInputIsRefusedAndKept) {
  write_text(folder / "def.xdf", "<XDFFORMAT>a definition made by hand</XDFFORMAT>");
  fs::create_symlink("def.xdf", folder / "link.xdf");
  fs::create_hard_link(folder / "def.xdf", folder / "hard.xdf");
  fs::create_symlink("ecu.bin", folder / "image-link.bin");
  const std::string in_use =
      " is a definition file the scan reads (--xdf); choose another output\n";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--xdf", path("def.xdf"), "-o", path("def.xdf")}, path("def.xdf") + in_use},
      {{"--xdf", path("def.xdf"), "-o", path("link.xdf")}, path("link.xdf") + in_use},
      {{"--xdf", path("link.xdf"), "-o", path("hard.xdf")}, path("hard.xdf") + in_use},
      {{"--xdf", path("ecu.bin"), "--xdf", path("def.xdf"), "-o", "-", "--write-xdf",
        path("def.xdf")},
       "--write-xdf " + path("def.xdf") + in_use},
      {{"--xdf", path("def.xdf"), "-o", "-", "--write-xdf", path("hard.xdf")},
       "--write-xdf " + path("hard.xdf") + in_use},
      {{"-o", path("image-link.bin")},
       path("image-link.bin") + " is the image itself; choose another output\n"},
      {{"-o", "-", "--write-xdf", path("image-link.bin")},
       "--write-xdf " + path("image-link.bin") +
           " is the image or the directive file; choose another output\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--force"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(path("ecu.bin"));
    const Outcome run = scan(args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ostrak-scan: " + c.message);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_file(folder / "def.xdf"), "<XDFFORMAT>a definition made by hand</XDFFORMAT>");
    EXPECT_TRUE(fs::is_symlink(folder / "link.xdf"));
    EXPECT_FALSE(fs::exists(folder / "ecu.dir"));
  }
}

TEST_F(ScanOutputs, TwoOutputsThatAreOneFileAreRefused) {
  write_text(folder / "kept.dir", HAND_MADE);
  fs::create_hard_link(folder / "kept.dir", folder / "kept-too.dir");
  fs::create_symlink("new.dir", folder / "to-new.dir");
  fs::create_directories(folder / "sub");
  const std::string same = " is the image or the directive file; choose another output\n";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      // Standard output is the test's own here, as it is the user's.
      {{"-o", "-", "--write-xdf", "/dev/stdout"},
       "-o - and --write-xdf /dev/stdout cannot both write to standard output\n"},
      {{"-o", "/dev/stdout", "--write-xdf", "-"},
       "-o /dev/stdout and --write-xdf - cannot both write to standard output\n"},
      {{"-o", path("new.dir"), "--write-xdf", path("to-new.dir")},
       "--write-xdf " + path("to-new.dir") + same},
      {{"-o", path("new.dir"), "--write-xdf", path("sub/../new.dir")},
       "--write-xdf " + path("sub/../new.dir") + same},
      {{"-o", path("kept.dir"), "--write-xdf", path("kept-too.dir")},
       "--write-xdf " + path("kept-too.dir") + same},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--force"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(path("ecu.bin"));
    const Outcome run = scan(args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ostrak-scan: " + c.message);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(read_file(folder / "kept.dir"), HAND_MADE);
    EXPECT_FALSE(fs::exists(folder / "new.dir"));
  }

  // The program's standard output sent to the file the definition is to go to.
  const Outcome run = run_binary(OSTRAK_SCAN_BINARY,
                                 {"--force", "-o", "-", "--write-xdf", ".stdout", "ecu"}, folder);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "ostrak-scan: -o - and --write-xdf .stdout cannot both write to standard output\n");
}

TEST_F(ScanOutputs, EveryOutputIsCheckedBeforeAnyIsWritten) {
  write_text(folder / "kept.dir", HAND_MADE);
  write_text(folder / "plain", "a file, not a folder");
  fs::create_directories(folder / "sub");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"--force", "-o", path("kept.dir"), "--write-xdf", path("no/such/w.xdf")},
       "cannot write " + path("no/such/w.xdf") + ": No such file or directory\n"},
      {{"--force", "-o", path("kept.dir"), "--write-xdf", path("plain/w.xdf")},
       "cannot write " + path("plain/w.xdf") + ": Not a directory\n"},
      {{"-o", path("new.dir"), "--write-xdf", path("sub")},
       path("sub") + " is a folder; name a file for the definition file\n"},
      {{"--force", "-o", path("new.dir"), "--write-xdf", path("sub")},
       path("sub") + " is a folder; name a file for the definition file\n"},
      {{"-o", path("new.dir"), "--write-xdf", "/dev/null"},
       "/dev/null is a character device, not a definition file; give --force to write to it "
       "anyway\n"},
      {{"-o", path("new.dir"), "--write-xdf", path("kept.dir")},
       path("kept.dir") +
           " exists and is kept: a definition file may hold work done by hand; give --force to "
           "replace it\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back(path("ecu.bin"));
    const Outcome run = scan(args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ostrak-scan: " + c.message);
    EXPECT_EQ(read_file(folder / "kept.dir"), HAND_MADE);
    EXPECT_FALSE(fs::exists(folder / "new.dir"));
  }
  // A device given with --force is written as it is.
  const Outcome forced =
      scan({"--force", "-o", path("new.dir"), "--write-xdf", "/dev/null", path("ecu.bin")});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_TRUE(fs::exists(folder / "new.dir"));
}

TEST_F(ScanOutputs, AFolderThatTakesNoNewFileIsRefusedFirst) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into a read-only folder";
  write_text(folder / "kept.dir", HAND_MADE);
  fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);
  const Outcome run = scan({"--force", path("ecu.bin")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "ostrak-scan: cannot write " + path("ecu.dir") + ": Permission denied\n");
}

// A replaced file is one new file put in its place: a link to it stays a
// link, and the new file has the old one's permissions.
TEST_F(ScanOutputs, ReplacingKeepsLinksAndPermissions) {
  fs::create_directories(folder / "real");
  write_text(folder / "real/ecu.dir", HAND_MADE);
  fs::permissions(folder / "real/ecu.dir",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink("real/ecu.dir", folder / "ecu.dir");
  fs::create_symlink("real/made.xdf", folder / "to-made.xdf");

  const Outcome run = scan({"--force", "--write-xdf", path("to-made.xdf"), path("ecu.bin")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::is_symlink(folder / "ecu.dir"));
  EXPECT_TRUE(fs::is_symlink(folder / "to-made.xdf"));
  const std::string written = read_file(folder / "real/ecu.dir");
  EXPECT_EQ(written.rfind("; ostrak-scan 1.02: a starter directive file for ostrak\n", 0), 0u);
  EXPECT_EQ(fs::status(folder / "real/ecu.dir").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(read_file(folder / "real/made.xdf").rfind("<!-- Written by ostrak-scan -->", 0), 0u);
  // Nothing else is left beside them.
  EXPECT_EQ(names_in(folder), (std::set<std::string>{"ecu.bin", "ecu.dir", "real", "to-made.xdf"}));
  EXPECT_EQ(names_in(folder / "real"), (std::set<std::string>{"ecu.dir", "made.xdf"}));
}

// Past a file-size limit the write fails as any other: the message, status 1,
// the old file whole and no new one left.
TEST_F(ScanOutputs, AFileSizeLimitFailsTheWriteAndKeepsTheOldFile) {
  write_text(folder / "ecu.dir", HAND_MADE);
  const auto limited = [] {
    std::signal(SIGXFSZ, SIG_DFL);   // as a shell starts it, whatever the test's process does
    const rlimit limit{4096, 4096};  // less than the directive file
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
  };
  const Outcome run = run_binary(OSTRAK_SCAN_BINARY, {"--force", "ecu"}, folder, limited);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "ostrak-scan: cannot write ecu.dir: File too large\n");
  EXPECT_EQ(read_file(folder / "ecu.dir"), HAND_MADE);
  EXPECT_EQ(names_in(folder), (std::set<std::string>{"ecu.bin", "ecu.dir"}));
}

// A process of its own with a mount namespace, where a file system of a few
// pages holds the directive file: the scan runs there, and afterwards what
// the file system holds is copied to `after`. Exit status 125: no such file
// system can be made here.
int scan_on_a_small_disk(const fs::path& folder, const std::string& old_text) {
  const pid_t child = fork();
  if (child != 0) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWNS) != 0) {
    // Without the right to mount, a user namespace of one's own may give it.
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(125);
    std::ofstream("/proc/self/setgroups") << "deny";
    std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
    std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  }
  const fs::path disk = folder / "disk";
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=8k") != 0) {
    _exit(125);
  }
  std::ofstream(disk / "ecu.dir") << old_text;
  const Outcome run =
      run_binary(OSTRAK_SCAN_BINARY, {"--force", "-o", "disk/ecu.dir", "ecu"}, folder);
  std::error_code error;
  fs::copy(disk, folder / "after", error);
  _exit(error ? 124 : run.status);
}

TEST_F(ScanOutputs, AFullDiskKeepsTheOldFile) {
  fs::create_directories(folder / "disk");
  const int status = scan_on_a_small_disk(folder, HAND_MADE);
  if (status == 125) GTEST_SKIP() << "no small file system can be mounted here";
  EXPECT_EQ(status, 1);
  EXPECT_EQ(read_file(folder / ".stderr"),
            "ostrak-scan: cannot write disk/ecu.dir: No space left on device\n");
  EXPECT_EQ(names_in(folder / "after"), std::set<std::string>{"ecu.dir"});
  EXPECT_EQ(read_file(folder / "after/ecu.dir"), HAND_MADE);
}

}  // namespace
}  // namespace ostrak::scan
