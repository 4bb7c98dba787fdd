/*
 * Turns the command line into checked options, or into the exit status with which the run ends.
 * The library parser fills plain strings first; the bank map and the controller are then
 * converted, and combinations it cannot judge are refused by hand, each with one message. A bank
 * map is checked in two stages: its syntax, duplicates and overlaps here without any image, and
 * its fit to the image size by a separate function once the size is known.
 */
#include "scan/scan_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <ostream>
#include <sstream>

#include "image/memory.h"
#include "scan/model/cpu_model.h"
#include "text/console.h"

namespace ostrak::scan {

namespace {

constexpr std::uint32_t FILE_OFFSET_MAX = 0xFFFFF;
constexpr const char* VERSION = "ostrak-scan 1.02";

// Reads an unsigned number in base 10 or 16 and refuses signs, spaces and other characters, as
// well as values above the limit. A 0x prefix is dropped only in base 16 and only when something
// follows it, so a bare "0x" fails on its x.
std::optional<std::uint32_t> parse_number(std::string text, int base, std::uint32_t limit) {
  if (base == 16 && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.erase(0, 2);
  }
  // Eight digits at most keep the sum within 32 bits: the largest is FFFFFFFF in hex and 99999999
  // in decimal, so the loop cannot wrap before the limit is tested.
  if (text.empty() || text.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
  }
  if (value > limit) return std::nullopt;
  return value;
}

// "bank 0" or "banks 0, 1, 8, 9", in the order given.
std::string bank_list(const std::vector<BankPlacement>& banks) {
  std::string text = banks.size() == 1 ? "bank " : "banks ";
  for (std::size_t k = 0; k < banks.size(); ++k) {
    if (k > 0) text += ", ";
    text += std::to_string(banks[k].bank);
  }
  return text;
}

}  // namespace

std::optional<std::vector<BankPlacement>> parse_bank_map(const std::string& text,
                                                         std::string& error) {
  std::vector<BankPlacement> banks;
  std::istringstream pairs(text);
  // An empty piece between two commas has no colon and is refused in the loop. A comma at the very
  // end yields no further piece, which is why it needs its own test after the loop.
  for (std::string pair; std::getline(pairs, pair, ',');) {
    const std::size_t colon = pair.find(':');
    if (colon == std::string::npos) {
      error = "'" + pair + "' is not bank:offset";
      return std::nullopt;
    }
    const auto bank = parse_number(pair.substr(0, colon), 10, BANK_COUNT - 1);
    if (!bank) {
      error = "'" + pair.substr(0, colon) + "' is no bank number from 0 to 15";
      return std::nullopt;
    }
    // Everything after the first colon has to be the offset, so "8:1:2" fails on its second colon.
    const auto offset = parse_number(pair.substr(colon + 1), 16, FILE_OFFSET_MAX);
    if (!offset) {
      error = "'" + pair.substr(colon + 1) + "' is no hex file offset up to FFFFF";
      return std::nullopt;
    }
    const int number = static_cast<int>(*bank);
    if (std::any_of(banks.begin(), banks.end(),
                    [number](const BankPlacement& b) { return b.bank == number; })) {
      error = "bank " + std::to_string(number) + " is given twice";
      return std::nullopt;
    }
    banks.push_back({number, *offset, 0});
  }
  // The order matters: an empty text yields no banks, and the test stops before it asks for the
  // last character.
  if (banks.empty() || text.back() == ',') {
    error = "'" + text + "' names no bank; write bank:offset pairs such as 8:22000,9:32000";
    return std::nullopt;
  }
  // Each bank reads the 56 KiB of its addresses 0x2000-0xFFFF from its
  // offset on: two banks closer than that would share bytes.
  for (std::size_t a = 0; a < banks.size(); ++a) {
    // Compares each pair of banks once, whatever order they were given in. With 8:22000,9:2F000
    // the distance is D000, less than the window of E000, and the message says that bank 9 lies
    // inside bank 8, which runs from 22000 to 2FFFF. Offsets 02000 and 12000 are 10000 apart and
    // pass.
    for (std::size_t b = a + 1; b < banks.size(); ++b) {
      const std::uint32_t first = std::min(banks[a].file_offset, banks[b].file_offset);
      const std::uint32_t second = std::max(banks[a].file_offset, banks[b].file_offset);
      if (second - first >= BANK_WINDOW_SIZE) continue;
      const int low = banks[a].file_offset <= banks[b].file_offset ? banks[a].bank : banks[b].bank;
      const int high = low == banks[a].bank ? banks[b].bank : banks[a].bank;
      error = first == second
                  ? cformat("banks %d and %d are both at offset %05X", banks[a].bank, banks[b].bank,
                            first)
                  : cformat("bank %d at %05X lies inside bank %d, which runs from %05X to %05X",
                            high, second, low, first, first + BANK_WINDOW_SIZE - 1);
      return std::nullopt;
    }
  }
  return banks;
}

// Only the start of a bank is tested: one that begins inside the image and runs past its end still
// fits. The first misfit in the given order is reported.
std::optional<std::string> bank_map_misfit(const std::vector<BankPlacement>& banks,
                                           std::size_t image_size) {
  for (const BankPlacement& bank : banks) {
    if (bank.file_offset < image_size) continue;
    // An empty image gets its own message because the last valid offset, size - 1, would wrap
    // around.
    if (image_size == 0) return cformat("bank %d: the image is empty", bank.bank);
    return cformat(
        "bank %d at %05X lies past the image's end: the image has %zu bytes, offsets "
        "up to %05zX",
        bank.bank, bank.file_offset, image_size, image_size - 1);
  }
  return std::nullopt;
}

std::variant<ScanOptions, int> parse_scan_options(const std::vector<std::string>& args,
                                                  std::ostream& out, std::ostream& err) {
  ScanOptions options;
  std::string banks;
  std::string cpu;
  CLI::App app{
      "Writes a starter directive file for ostrak from a raw 8061 or 8065 ROM image: "
      "the bank layout, the code traced from the reset and interrupt vectors, the "
      "data between it, labels and comments.",
      "ostrak-scan"};
  app.add_flag("--force", options.force, "Replace the directive file if it exists");
  app.add_option("-o,--output", options.output,
                 "Write the directive file here ('-': standard output) instead of "
                 "<base>.dir beside the image");
  app.add_option("--banks", banks,
                 "Bank layout instead of detecting it: bank:file offset (hex) pairs, "
                 "e.g. 0:02000,1:12000,8:22000,9:32000");
  app.add_option("--cpu", cpu, "The controller instead of detecting it")
      ->check(CLI::IsMember({"8061", "8065"}));
  // One file per --xdf. Without the limit a list option goes on taking the words after it, so in
  // "--xdf a.xdf image.bin" it would swallow the image path.
  app.add_option(
         "--xdf", options.definition_files,
         "Import a tuning definition file (XML): its items become directive lines (repeatable)")
      ->allow_extra_args(false);
  app.add_option("--write-xdf", options.definition_output,
                 "Also write a tuning definition file (XML) of the calibration the scan knows: "
                 "its finds and the --xdf items ('-': standard output)");
  app.set_version_flag("--version", VERSION, "Print the version and stop");
  app.add_option("image", options.input_path,
                 "The image; without an extension <image>.bin, as ostrak reads it")
      ->required();

  // The pointers refer to the strings in args, which outlive the parse. The parser expects a
  // program name in first place, so an empty list gets one.
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  if (argv.empty()) argv.push_back("ostrak-scan");
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp&) {
    out << app.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    out << VERSION << '\n';
    return 0;
  } catch (const CLI::ParseError& error) {
    err << "ostrak-scan: " << error.what() << "\n"
        << "Usage: ostrak-scan [--force] [-o FILE] [--banks MAP] [--cpu 8061|8065] [--xdf FILE] "
           "[--write-xdf FILE] <image>\n"
        << "Run 'ostrak-scan --help' for more.\n";
    return 1;
  }
  // The count catches an explicit empty value, which then fails in the map parser instead of
  // silently meaning detection.
  if (!banks.empty() || app.count("--banks") > 0) {
    std::string error;
    const auto map = parse_bank_map(banks, error);
    if (!map) {
      err << "ostrak-scan: --banks: " << error << '\n';
      return 1;
    }
    options.banks = *map;
  }
  // The membership check has let through only these two names, so whatever is not 8061 is 8065.
  if (!cpu.empty()) options.cpu = cpu == "8061" ? Cpu::I8061 : Cpu::I8065;
  // Applies only to a controller named on the command line; a detected one is not known yet. For
  // example, --cpu 8061 with --banks 8:22000 is refused if bank 8 is not the reset bank.
  if (options.cpu && !cpu_model(*options.cpu).banked &&
      std::any_of(options.banks.begin(), options.banks.end(),
                  [](const BankPlacement& bank) { return bank.bank != RESET_BANK; })) {
    err << "ostrak-scan: --cpu 8061: the 8061 has one bank, bank " << RESET_BANK
        << "; --banks gives " << bank_list(options.banks) << '\n';
    return 1;
  }
  // A required argument may still be an empty string, as with "" in a shell.
  if (options.input_path.empty()) {
    err << "ostrak-scan: the image path is empty\n";
    return 1;
  }
  // In the options an empty output means the default name beside the image, so only the count can
  // tell an explicit empty path from an absent one.
  if (options.output.empty() && app.count("--output") > 0) {
    err << "ostrak-scan: -o: the output path is empty\n";
    return 1;
  }
  if (options.definition_output.empty() && app.count("--write-xdf") > 0) {
    err << "ostrak-scan: --write-xdf: the output path is empty\n";
    return 1;
  }
  if (options.definition_output == "-" && options.output == "-") {
    err << "ostrak-scan: -o - and --write-xdf - cannot both write to standard output\n";
    return 1;
  }
  return options;
}

}  // namespace ostrak::scan
