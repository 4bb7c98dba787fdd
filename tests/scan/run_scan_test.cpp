/*
 * Checks the scanner from its command line on: the status it returns, its messages, the directive
 * file it writes, and whether the disassembler accepts that file. Each test writes its images into
 * a temporary folder and scans them, either by calling run_scan in the test's own process or by
 * starting the built program. Where a listing is checked, the disassembler has to run after the
 * scan, because it reads the directive file left beside the image; the test then reads the .lst
 * file. An empty error stream from the disassembler shows that it had no complaint about the
 * directives.
 */
#include "scan/run_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "scan/program_runs.h"
#include "scan/synthetic_image.h"

namespace ostrak::scan {
namespace {

namespace fs = std::filesystem;
using testing::Assembler;
using testing::Outcome;
using testing::read_file;
using testing::run_binary;
using testing::write_file;

// Tests change `banks` first and then call image(), which joins them in the order given. As the
// expected offsets show, `false` gives blocks of 64 KiB with a bank's bytes from 0x2000 on, and
// `true` gives blocks of 56 KiB one right after the other.
class RunScan : public ::testing::Test, public testing::FourBankImage {
 protected:
  void SetUp() override {
    // The process number and the test's name keep tests that run at the same time out of each
    // other's folders.
    folder = fs::temp_directory_path() /
             ("ostrak-scan-test-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was stopped early may have left a folder under the same process number. Its files
    // would matter: an old ecu.dir makes a scan refuse to write.
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  Outcome scan(std::vector<std::string> args) {
    // run_scan takes its arguments as main does, with the program's name first.
    args.insert(args.begin(), "ostrak-scan");
    std::ostringstream out;
    std::ostringstream err;
    Outcome run;
    // No process is started here and the working folder does not change, so images and outputs
    // have to be named by their full path. Tests that give a bare name such as "ecu" use
    // run_binary, which changes to the folder first.
    run.status = run_scan(args, out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
  }

  std::string path(const std::string& name) const { return (folder / name).string(); }

  fs::path folder;
};

// Everything after the bank lines: what the scan made of the banks' bytes,
// whatever the file offsets.
std::string body(const std::string& directives) {
  // The result starts at the first blank line after the first bank line. Without a bank line both
  // searches give npos and substr throws, so two outputs that lack the banks cannot pass as equal.
  const std::size_t banks = directives.find("\nbank");
  const std::size_t after = directives.find("\n\n", banks);
  return directives.substr(after);
}

TEST_F(RunScan, WritesBesideTheImageAndKeepsAnExistingFile) {
  write_file(folder / "ecu.bin", image({0, 1, 8, 9}, false));
  // Named without its extension: the scanner has to find ecu.bin by itself.
  const Outcome first = scan({path("ecu")});
  EXPECT_EQ(first.status, 0) << first.err;
  // The report goes to the error stream, which leaves standard output free for the directives of
  // `-o -`.
  EXPECT_EQ(first.out, "");
  EXPECT_NE(first.err.find("  cpu      8065 (sure)\n"), std::string::npos) << first.err;
  EXPECT_NE(first.err.find("  banks    0 at 0x02000, 1 at 0x12000, 8 at 0x22000, 9 at 0x32000 "
                           "(sure)\n"),
            std::string::npos)
      << first.err;
  EXPECT_NE(first.err.find("  wrote    " + path("ecu.dir") + "\n"), std::string::npos);
  const std::string written = read_file(folder / "ecu.dir");
  // rfind from position 0 can match only at the start of the text, so this is a test for a prefix.
  // It stops before the digest, which depends on the image's bytes.
  EXPECT_EQ(written.rfind("; ostrak-scan 1.02: a starter directive file for ostrak\n"
                          "; image ecu.bin: 262144 bytes, md5 ",
                          0),
            0u)
      << written;
  EXPECT_NE(written.find("\nbank0       02000\nbank1       12000\nbank8       22000\n"
                         "bank9       32000\n"),
            std::string::npos);

  // The unnamed stream is closed at the end of this statement, so the text is on disk before the
  // next scan looks at the file.
  std::ofstream(folder / "ecu.dir") << "; made by hand\n";
  const Outcome again = scan({path("ecu.bin")});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "ostrak-scan: " + path("ecu.dir") +
                           " exists and is kept: a directive file may hold work done by hand; "
                           "give --force to replace it\n");
  EXPECT_EQ(read_file(folder / "ecu.dir"), "; made by hand\n");

  const Outcome forced = scan({"--force", path("ecu.bin")});
  EXPECT_EQ(forced.status, 0);
  // Equal to the first output, byte for byte: nothing of the replaced file remains, and the text
  // does not depend on whether the image was named with its extension.
  EXPECT_EQ(read_file(folder / "ecu.dir"), written);
}

TEST_F(RunScan, DashWritesToStandardOutputOnly) {
  write_file(folder / "ecu.rom", image({0, 1, 8, 9}, true));
  const Outcome run = scan({"-o", "-", path("ecu.rom")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.rfind("; ostrak-scan 1.02", 0), 0u);
  EXPECT_NE(run.err.find("  wrote    standard output\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder / "ecu.dir"));
  const Outcome other = scan({"-o", path("other.dir"), path("ecu.rom")});
  EXPECT_EQ(other.status, 0);
  // The same image gives the same text whichever way it is written, so the directives do not hold
  // the output's name.
  EXPECT_EQ(read_file(folder / "other.dir"), run.out);
}

TEST_F(RunScan, StrippedOrReorderedImagesGiveTheSameDirectives) {
  write_file(folder / "a.bin", image({0, 1, 8, 9}, false));
  write_file(folder / "b.bin", image({9, 8, 1, 0}, true));
  write_file(folder / "c.bin", image({8, 0, 9, 1}, false));
  const Outcome a = scan({"-o", "-", path("a.bin")});
  const Outcome b = scan({"-o", "-", path("b.bin")});
  const Outcome c = scan({"-o", "-", path("c.bin")});
  ASSERT_EQ(a.status + b.status + c.status, 0);
  // The text before and among the bank lines differs by design, in the image's name and the
  // offsets, so the comparison starts after them.
  EXPECT_EQ(body(a.out), body(b.out));
  EXPECT_EQ(body(a.out), body(c.out));
  // In b.bin the blocks are 0xE000 bytes apart in the order 9, 8, 1, 0, so bank 0 is at 3 * 0xE000
  // = 0x2A000. The lines are sorted by bank number, not by place in the file.
  EXPECT_NE(b.out.find("\nbank0       2A000\nbank1       1C000\nbank8       0E000\n"
                       "bank9       00000\n"),
            std::string::npos)
      << b.out;
}

TEST_F(RunScan, UnusableImagesAndOutputsEndWithStatusOne) {
  write_file(folder / "empty.bin", {});
  // One byte more than 1 MiB, the smallest size that is refused.
  write_file(folder / "huge.bin", std::vector<std::uint8_t>(0x100001, 0xFF));
  write_file(folder / "ok.bin", image({0, 1, 8, 9}, false));
  fs::create_directories(folder / "folder.bin");
  fs::create_directories(folder / "a_folder");
  // The link's target is its own name, so following it ends in the system's error for too many
  // links.
  fs::create_symlink("loop", folder / "loop");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The messages are compared whole, system error text included. The two names of 300 letters must
  // be refused for the length of the path, before the file system can object to the name, and the
  // lengths are computed because the temporary folder's path counts in them. --force does not help
  // against a folder or the image itself.
  const Case cases[] = {
      {{path("missing.bin")},
       "ostrak-scan: " + path("missing.bin") +
           ": cannot open the image: No such file or directory\n"},
      {{path("empty.bin")}, "ostrak-scan: " + path("empty.bin") + ": the image is empty\n"},
      {{path("huge")},
       "ostrak-scan: " + path("huge.bin") +
           ": the image is larger than 1 MiB (16 banks of 64 KiB); it is not an image of one of "
           "these controllers\n"},
      {{path("folder.bin")},
       "ostrak-scan: " + path("folder.bin") + ": cannot read the image: Is a directory\n"},
      {{"-o", path("no/such/folder.dir"), path("ok.bin")},
       "ostrak-scan: cannot write " + path("no/such/folder.dir") + ": No such file or directory\n"},
      {{"--force", "-o", path("ok.bin"), path("ok.bin")},
       "ostrak-scan: " + path("ok.bin") + " is the image itself; choose another output\n"},
      {{"-o", path("a_folder"), path("ok.bin")},
       "ostrak-scan: " + path("a_folder") + " is a folder; name a file for the directive file\n"},
      {{"--force", "-o", path("a_folder"), path("ok.bin")},
       "ostrak-scan: " + path("a_folder") + " is a folder; name a file for the directive file\n"},
      {{"-o", "/dev/null", path("ok.bin")},
       "ostrak-scan: /dev/null is a character device, not a directive file; give --force to "
       "write to it anyway\n"},
      {{path(std::string(300, 'n') + ".bin")},
       "ostrak-scan: the image path has " +
           std::to_string(path(std::string(300, 'n') + ".bin").size()) +
           " characters; ostrak takes at most 245: move or rename the image first\n"},
      {{"-o", path(std::string(300, 'o')), path("ok.bin")},
       "ostrak-scan: -o: the path has " + std::to_string(path(std::string(300, 'o')).size()) +
           " characters; ostrak reads directive files named by at most 249\n"},
      {{"-o", path("loop/ecu.dir"), path("ok.bin")},
       "ostrak-scan: cannot use " + path("loop/ecu.dir") + ": Too many levels of symbolic links\n"},
      {{"--banks", "8:FFFFF", path("ok.bin")},
       "ostrak-scan: --banks: bank 8 at FFFFF lies past the image's end: the image has 262144 "
       "bytes, offsets up to 3FFFF\n"},
      {{"--cpu", "8061", "--banks", "0:02000,1:12000,8:22000,9:32000", path("ok.bin")},
       "ostrak-scan: --cpu 8061: the 8061 has one bank, bank 8; --banks gives banks 0, 1, 8, 9\n"},
      {{"--xdf", path("missing.xdf"), path("ok.bin")},
       "ostrak-scan: " + path("missing.xdf") + ": cannot read: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    const Outcome run = scan(c.args);
    EXPECT_EQ(run.status, 1) << c.message;
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
  }
  // Several cases give no -o and would have written ok.dir by default, so this shows that a
  // refused run leaves no file behind.
  EXPECT_FALSE(fs::exists(folder / "ok.dir"));
}

// 256 KiB of repeated text-like bytes decode as short runs of code between
// text: more ranges than ostrak holds, cut down to fit with the count said.
TEST_F(RunScan, RepeatedTextStaysWithinTheRangeLimit) {
  // The text is 15 bytes long, and 0x10000 is 15 * 4369 + 1, so each 64 KiB block starts one
  // letter later than the one before and the image is not one block repeated.
  const std::string text = "Copyright 1996 ";
  std::vector<std::uint8_t> bytes(0x40000);
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    bytes[k] = static_cast<std::uint8_t>(text[k % text.size()]);
  }
  write_file(folder / "text.bin", bytes);
  const Outcome scanned = run_binary(OSTRAK_SCAN_BINARY, {"text.bin"}, folder);
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  EXPECT_NE(scanned.err.find("  dropped  ranges: "), std::string::npos) << scanned.err;
  std::istringstream lines(read_file(folder / "text.dir"));
  std::size_t ranges = 0;
  for (std::string line; std::getline(lines, line);) {
    // The space after each word keeps a longer word with the same start from counting, and
    // position 0 leaves out comments that mention a kind.
    for (const char* kind : {"code ", "byte ", "word ", "ascii ", "hex ", "ignore "}) {
      if (line.rfind(kind, 0) == 0) ++ranges;
    }
  }
  EXPECT_LE(ranges, 10000u);
  // The real test of the limit: the disassembler reads the shortened file and reports nothing.
  const Outcome listed = run_binary(OSTRAK_BINARY, {"text.bin"}, folder);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "");
}

// The longest input path ostrak takes is scanned, and listed with what the
// scan wrote.
TEST_F(RunScan, TheLongestPathOstrakTakesIsScannedAndListed) {
  // path("") ends in a separator, so the letters added form the file's name and bring the argument
  // to exactly 245 characters. The temporary folder's own path has to be shorter than that, or the
  // subtraction wraps around.
  std::string longest = path("");
  longest += std::string(245 - longest.size(), 'e');
  // With its extension the path has 249 characters, and so has that of the .dir file, which is the
  // limit given for -o above.
  write_file(longest + ".bin", image({0, 1, 8, 9}, false));
  const Outcome scanned = scan({longest});
  EXPECT_EQ(scanned.status, 0) << scanned.err;
  const Outcome listed = run_binary(OSTRAK_BINARY, {longest}, folder);
  EXPECT_EQ(listed.status, 0) << listed.err;
  EXPECT_EQ(listed.err, "");
}

// A full disk behind standard output is a failure, not "wrote standard output".
TEST_F(RunScan, AFailedWriteToStandardOutputIsAnError) {
  write_file(folder / "ok.bin", image({0, 1, 8, 9}, false));
  // A stream buffer without room of its own: single characters reach overflow and strings reach
  // xsputn, so both have to fail for the test to hold however the text is written.
  struct FullDisk : std::streambuf {
    int_type overflow(int_type) override {
      // A stream's state tells that a write failed but not why. The reason in the expected message
      // comes from errno.
      errno = ENOSPC;
      return traits_type::eof();
    }
    std::streamsize xsputn(const char*, std::streamsize) override {
      errno = ENOSPC;
      return 0;
    }
  } full;
  std::ostream out(&full);
  std::ostringstream err;
  // Called directly, since the scan helper supplies a string stream that accepts what is written.
  EXPECT_EQ(run_scan({"ostrak-scan", "-o", "-", path("ok.bin")}, out, err), 1);
  EXPECT_EQ(err.str(), "ostrak-scan: cannot write standard output: No space left on device\n");
}

TEST_F(RunScan, ANameWithLineBreaksAndLengthKeepsTheFileReadable) {
  // Copied as it is into the header comment, the line break would put the rest of the name on a
  // line of its own, where the disassembler would read it as a directive.
  const std::string name = "odd\nname " + std::string(150, 'n') + ".bin";
  write_file(folder / name, image({0, 1, 8, 9}, true));
  const Outcome run = scan({"-o", path("ecu.dir"), path(name)});
  ASSERT_EQ(run.status, 0) << run.err;
  // The disassembler is given a plain name, so the image is copied to stand beside ecu.dir.
  fs::copy_file(folder / name, folder / "ecu.bin");
  const Outcome listed = run_binary(OSTRAK_BINARY, {"ecu"}, folder);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "");
  std::istringstream lines(read_file(folder / "ecu.dir"));
  for (std::string line; std::getline(lines, line);) EXPECT_LT(line.size(), 200u) << line;
}

TEST_F(RunScan, MoreBlocksThanBanksAreReadUpToSixteen) {
  // Seventeen blocks are 974848 bytes, still below the 1 MiB limit, so the image is read and not
  // refused. The last block is the 57344 bytes reported, and bank 8, third in the file, stays at 2
  // * 0xE000 = 0x1C000.
  std::vector<std::uint8_t> bytes = image({0, 1, 8, 9}, true);
  // Blocks of data, not erased: erased blocks after the banks are padding.
  bytes.resize(17 * 0xE000, 0x5A);
  write_file(folder / "big.bin", bytes);
  const Outcome run = scan({"-o", "-", path("big.bin")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("57344 bytes at its end are not read"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("bank8       1C000\n"), std::string::npos);
}

// An 8061 image of 32 KiB: the words of its vector table show the names of
// the handlers in the listing.
TEST_F(RunScan, The8061VectorWordsShowTheirHandlersNames) {
  testing::BankBytes bank;
  testing::Assembler(bank, 0x2000).nop().di().sjmp(0x2020);
  testing::Assembler(bank, 0x2020).ldw(0x10, 0x0F00).sjmp(0x2024);
  for (std::uint32_t k = 0; k < 8; ++k) {
    // A handler is four bytes, three for the load and one for RETEI, so k = 1 gives 0x3004 and k =
    // 7 gives 0x301C. Stored low byte first, they are the 0430 and 1C30 looked for in the listing.
    bank.put_word(0x2010 + 2 * k, 0x3000 + 4 * k);
    testing::Assembler(bank, 0x3000 + 4 * k)
        .bytes({0xB1, static_cast<std::uint8_t>(k), 0x40})
        .retei();
  }
  std::vector<std::uint8_t> bytes = bank.bytes();
  // Cuts the 56 KiB bank down to the 32 KiB of the image; the code and vectors all lie below
  // 0x3020.
  bytes.resize(0x8000);
  write_file(folder / "ecu.bin", bytes);
  const Outcome scanned = scan({path("ecu.bin")});
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  EXPECT_NE(scanned.err.find("  cpu      8061 (sure)\n"), std::string::npos) << scanned.err;
  // The phrase belongs to the finding about a ROM that ends inside its image. This ROM fills its
  // image, so it must not appear.
  EXPECT_EQ(scanned.err.find("not traced"), std::string::npos) << scanned.err;
  const Outcome listed = run_binary(OSTRAK_BINARY, {"ecu"}, folder);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "");
  const std::string listing = read_file(folder / "ecu.lst");
  EXPECT_NE(listing.find("82012  0430                WORD     I_Timer_OVF\n"), std::string::npos)
      << listing;
  EXPECT_NE(listing.find("8201E  1C30                WORD     I_HSI_0\n"), std::string::npos);
  // Fill and the part of the bank the image does not hold: one line.
  EXPECT_NE(listing.find("83020                      DS       $CFE0"), std::string::npos)
      << listing;
}

// A routine's second entry that a SKP steps over (STC; SKP; CLC), called
// first: the listing shows the SKP whole at the end of one code range, and
// the entry, with its name, at the start of the next.
TEST_F(RunScan, ASkipOverAnotherRoutinesEntryIsListedAsCode) {
  testing::BankBytes bank;
  testing::Assembler(bank, 0x2000).nop().di().sjmp(0x2020);
  // LDW takes four bytes and each LCALL three, so 0x202A is the SJMP itself, a jump to its own
  // address that ends the main code.
  testing::Assembler(bank, 0x2020).ldw(0x10, 0x0F00).lcall(0x2102).lcall(0x2100).sjmp(0x202A);
  // F9 is STC, 00 is SKP and F8 is both the byte that SKP passes over and, at 0x2102, the CLC of
  // the second entry.
  testing::Assembler(bank, 0x2100).bytes({0xF9, 0x00, 0xF8, 0xB1, 0x01, 0x30}).ret();
  for (std::uint32_t k = 0; k < 8; ++k) {
    bank.put_word(0x2010 + 2 * k, 0x3000 + 4 * k);
    testing::Assembler(bank, 0x3000 + 4 * k)
        .bytes({0xB1, static_cast<std::uint8_t>(k), 0x40})
        .retei();
  }
  std::vector<std::uint8_t> bytes = bank.bytes();
  bytes.resize(0x8000);
  write_file(folder / "ecu.bin", bytes);
  const Outcome scanned = scan({path("ecu.bin")});
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  EXPECT_EQ(scanned.err.find("warning"), std::string::npos) << scanned.err;
  const std::string written = read_file(folder / "ecu.dir");
  // Two ranges are needed because the byte at 82102 is decoded twice, once as the end of the SKP
  // and once as an instruction. A single range would list it in one way only.
  EXPECT_NE(written.find("\ncode        82100\n"), std::string::npos) << written;
  EXPECT_NE(written.find("\ncode        82102\n"), std::string::npos) << written;
  const Outcome listed = run_binary(OSTRAK_BINARY, {"ecu"}, folder);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "");
  const std::string listing = read_file(folder / "ecu.lst");
  EXPECT_NE(listing.find("\n82101  00F8                SKP      REG_F8\n"), std::string::npos)
      << listing;
  EXPECT_EQ(listing.find("not aligned"), std::string::npos) << listing;
  EXPECT_NE(listing.find("\n82102               Sub_82102\n82102  F8           L82102 CLC\n"),
            std::string::npos)
      << listing;
}

// A 32 KiB ROM in a 56 KiB image, the pages above it open-bus fill (each
// byte its page's number) and a call into them: the fill is one ignore
// range, never traced, and the call a warning.
TEST_F(RunScan, OpenBusFillAboveASmallerRomIsIgnoredAndNeverTraced) {
  testing::BankBytes bank;
  testing::Assembler(bank, 0x2000).nop().di().sjmp(0x2020);
  // The call is at 0x2024, the address in the expected warning, and its target 0xC0C0 lies in the
  // fill, where the bytes are 0xC0.
  testing::Assembler(bank, 0x2020).ldw(0x10, 0x0F00).lcall(0xC0C0).sjmp(0x2024);
  for (std::uint32_t k = 0; k < 8; ++k) {
    bank.put_word(0x2010 + 2 * k, 0x3000 + 5 * k);
    testing::Assembler(bank, 0x3000 + 5 * k).ldw(0x40, k).retei();
  }
  for (std::uint32_t address = 0xA000; address < 0x10000; ++address) {
    bank.put(address, {static_cast<std::uint8_t>(address >> 8)});
  }
  write_file(folder / "ecu.bin", bank.bytes());
  const Outcome scanned = scan({path("ecu.bin")});
  ASSERT_EQ(scanned.status, 0) << scanned.err;
  EXPECT_NE(scanned.err.find("above it 96 pages of open-bus fill, listed as ignore and not traced"),
            std::string::npos)
      << scanned.err;
  EXPECT_NE(scanned.err.find("82024: call leaves the code of this image"), std::string::npos)
      << scanned.err;
  // The last range that starts at or below the fill is ignore, and none follows.
  std::istringstream lines(read_file(folder / "ecu.dir"));
  // The file lists its ranges by rising address, so the kind kept from the last range line is that
  // of the range which covers the fill.
  std::string last_kind;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string kind;
    std::string address;
    words >> kind >> address;
    // Other lines, such as comments and bank lines, are passed over before stoul, which throws on
    // a word that is not a number.
    if (kind != "code" && kind != "byte" && kind != "word" && kind != "hex" && kind != "ascii" &&
        kind != "ignore") {
      continue;
    }
    // 0x8A000 itself is allowed, as the ignore range starts there at the latest. A later start
    // would mean that the fill had been split.
    if (std::stoul(address, nullptr, 16) > 0x8A000) ADD_FAILURE() << line;
    last_kind = kind;
  }
  EXPECT_EQ(last_kind, "ignore");
  const Outcome listed = run_binary(OSTRAK_BINARY, {"ecu"}, folder);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "");
  // Page 0xCF holds nothing but 0xCF bytes, so this text would show up if the fill were listed as
  // data.
  EXPECT_EQ(read_file(folder / "ecu.lst").find("CFCF"), std::string::npos);
}

// The programs as a user runs them: the scan writes the directive file, the
// disassembler lists the image with it, and neither complains.
// ostrak names a word by the label at its 16-bit value, a bank 0 address: no
// vector word of another bank may show a name of bank 0's code alone.
TEST_F(RunScan, VectorWordsShowNoNameOfAnotherBanksCode) {
  write_file(folder / "ecu.bin", image({0, 1, 8, 9}, false));
  ASSERT_EQ(run_binary(OSTRAK_SCAN_BINARY, {"ecu"}, folder).status, 0);
  ASSERT_EQ(run_binary(OSTRAK_BINARY, {"ecu"}, folder).status, 0);
  std::istringstream lines(read_file(folder / "ecu.lst"));
  std::size_t words = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t word = line.find(" WORD  ");
    // Keeps words at 0x2000 to 0x205F of a bank. In a line that starts with 82012 the first digit
    // is the bank, the next two are "20", and the fourth must not be above 5.
    if (word == std::string::npos || line.compare(1, 2, "20") != 0 || line[3] > '5') continue;
    const char bank = line[0];
    const std::string name = line.substr(line.find_first_not_of(' ', word + 5));
    ++words;
    // Bank 0's words may show bank 0's names, and a plain number shows no name. Both still count
    // in `words`.
    if (bank == '0' || name[0] == '$') continue;
    // An interrupt name of this bank, maybe shared with others: I<banks>_...
    const std::regex own("(^|_)I[0-9A-F]*" + std::string(1, bank) + "[0-9A-F]*_");
    EXPECT_TRUE(std::regex_search(name, own)) << line;
  }
  // Guards the loop itself: if the listing's format changed and no line matched, the checks above
  // would pass without testing anything.
  EXPECT_GT(words, 100u);
}

TEST_F(RunScan, TheDisassemblerListsWhatTheScanWrites) {
  write_file(folder / "ecu.bin", image({9, 0, 8, 1}, false));
  const Outcome scanned = run_binary(OSTRAK_SCAN_BINARY, {"ecu"}, folder);
  EXPECT_EQ(scanned.status, 0) << scanned.err;
  EXPECT_EQ(scanned.out, "");
  const Outcome listed = run_binary(OSTRAK_BINARY, {"ecu"}, folder);
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "");
  const std::string listing = read_file(folder / "ecu.lst");
  EXPECT_NE(listing.find("Reset"), std::string::npos);
  EXPECT_NE(listing.find("Interrupt vectors of bank 8"), std::string::npos);

  // ecu.dir is there from the first scan, so the same command now has to fail.
  const Outcome refused = run_binary(OSTRAK_SCAN_BINARY, {"ecu"}, folder);
  EXPECT_EQ(refused.status, 1);
  const Outcome wrong = run_binary(OSTRAK_SCAN_BINARY, {"--cpu", "8096", "ecu"}, folder);
  EXPECT_EQ(wrong.status, 1);
  EXPECT_EQ(wrong.out, "");
  // The status alone would not tell this error from the refusal above, as ecu.dir still exists;
  // the text has to name the option.
  EXPECT_NE(wrong.err.find("--cpu"), std::string::npos);
}

// A lookup routine in bank 0, called there and, after a ROMBNK 0, from bank
// 8: both calls use one entry, and each finds its function.
TEST_F(RunScan, ACallAfterARombnkUsesTheEntryInTheBankItSelects) {
  constexpr std::uint32_t LOOKUP = 0x3900;
  Assembler(banks[0], 0x3000).ljmp(0x3800);
  // The table's address is passed in R32, and the scan has to connect the constant loaded here
  // with the routine's use of that register to find the function.
  Assembler(banks[0], 0x3800).ldw(0x32, 0x6000).lcall(LOOKUP).ret();
  banks[8].put_word(0x2012, 0x2300);  // a vector that led into bank 1
  // LOOKUP is an address within a bank. ROMBNK 0 makes this call go to the routine in bank 0;
  // without it the call would stay in bank 8.
  Assembler(banks[8], 0x2300).ldw(0x32, 0x6010).rombnk(0).lcall(LOOKUP).retei();
  // Walks (x, y) word pairs until the input passes x, then interpolates.
  Assembler lookup(banks[0], LOOKUP);
  // The first four instructions take 4, 2, 4 and 2 bytes. JC ends at 0x3906, and its displacement
  // of 6 leads to 0x390C, the first load after the loop. Adding 4 to R32 moves on by one pair of
  // words.
  lookup
      .bytes({0x8B, 0x32, 0x00, 0x34})  // CMPW R34,0[R32]
      .bytes({0xDB, 0x06})              // JC found
      .bytes({0x65, 0x04, 0x00, 0x32})  // AD2W R32,#4
      .sjmp(LOOKUP)
      .bytes({0xA2, 0x33, 0x36})  // found: LDW R36,[R32]+
      .bytes({0xA2, 0x32, 0x38})  // LDW R38,[R32]
      .bytes({0x6C, 0x34, 0x38})  // ML2W R38,R34
      .bytes({0x8C, 0x36, 0x38})  // DIVW R38,R36
      .ret();
  // Two tables in one run of words: three pairs at 0x6000, a pair of zeros at 0x600C, and two
  // pairs from 0x6010. In each table x falls from 0xFFFF to 0, and the 0 ends the walk because no
  // unsigned input is below it.
  std::uint32_t at = 0x6000;
  for (const std::uint32_t word :
       {0xFFFF, 0x10, 0x8000, 0x20, 0x0000, 0x30, 0, 0, 0xFFFF, 1, 0x0000, 2}) {
    banks[0].put_word(at, word);
    at += 2;
  }
  write_file(folder / "ecu.bin", image({0, 1, 8, 9}, false));
  const Outcome run = scan({path("ecu.bin")});
  ASSERT_EQ(run.status, 0) << run.err;
  // One entry for two calls: the call from bank 8 must be counted at the same place as the one
  // from bank 0, not as a second routine.
  EXPECT_NE(run.err.find("  calib    1 lookup routine (1 entry), 2 functions"), std::string::npos)
      << run.err;
  const std::string written = read_file(folder / "ecu.dir");
  EXPECT_NE(written.find("\nfunction    06000 03,02,02,00,00,0,0\n"), std::string::npos) << written;
  // The address is in bank 0, although the code that loads 0x6010 is in bank 8: the table is read
  // while bank 0 is selected.
  EXPECT_NE(written.find("\nfunction    06010 02,02,02,00,00,0,0\n"), std::string::npos) << written;
}

}  // namespace
}  // namespace ostrak::scan
