#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "scan/layout/bank_layout.h"
#include "scan/trace/trace.h"

namespace ostrak::scan {

struct ScanOptions {
  std::string input_path;  // the image as the disassembler is given it
  std::string output;      // empty: beside the image; "-": standard output
  bool force = false;      // replace an existing directive file
  std::optional<Cpu> cpu;
  std::vector<BankPlacement> banks;           // --banks, empty when not given
  std::vector<std::string> definition_files;  // --xdf, in the order given
  std::string definition_output;  // --write-xdf: empty when not given; "-": standard output
};

// The options of a command line (args[0] is the program name), or the exit
// status when the run ends here: 0 after --help or --version (written to
// `out`), 1 after a message on `err`.
std::variant<ScanOptions, int> parse_scan_options(const std::vector<std::string>& args,
                                                  std::ostream& out, std::ostream& err);

// "0:02000,1:12000,8:22000,9:32000": bank (0-15) and file offset (hex, at
// most 0xFFFFF) pairs. Nothing, with the reason in `error`, when the text is
// not such a list or names a bank twice.
std::optional<std::vector<BankPlacement>> parse_bank_map(const std::string& text,
                                                         std::string& error);

// Why a bank map does not fit an image of this size: a bank whose file offset
// lies at or past the image's end would read nothing. Nothing when it fits.
std::optional<std::string> bank_map_misfit(const std::vector<BankPlacement>& banks,
                                           std::size_t image_size);

}  // namespace ostrak::scan
