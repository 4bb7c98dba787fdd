#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "definition/import.h"
#include "scan/calibration/find_calibration.h"
#include "scan/checksum/rom_checksum.h"
#include "scan/layout/bank_layout.h"
#include "scan/plan/directive_plan.h"
#include "scan/trace/trace.h"

namespace ostrak::scan {

struct ScanFacts {
  std::string image_name;  // the file name without its folders
  std::size_t image_size = 0;
  std::string md5;
  const Layout* layout = nullptr;
  std::size_t entries = 0;
  const TraceResult* trace = nullptr;
  const DirectivePlan* plan = nullptr;
  // Vectors that point outside the image, into their table or at fill.
  const std::vector<std::string>* skipped_vectors = nullptr;
  // What the definition files (--xdf) gave, or none; their file names.
  const definition::Import* import = nullptr;
  std::vector<std::string> definition_files;
  const CalibrationFindings* calibration = nullptr;  // what the scan found of the calibration
  const RomChecksum* checksum = nullptr;  // the ROM checksum; none: the layout's assumed one
  // Whether the definitions seem made for another image: said before their
  // own warnings, which can be many. Empty when they fit.
  std::string definition_doubt;
};

// The head of the directive file, one fact a line, without the ';'.
std::vector<std::string> directive_head(const ScanFacts& facts);

// The report on standard error: what was found, what was written, what a
// limit left out and every warning (the first ones of a long list).
void write_report(std::ostream& err, const ScanFacts& facts, const std::string& written_to);

// "0 at 0x02000, 8 at 0x22000": the bank map in one line.
std::string bank_map_text(const Layout& layout);

}  // namespace ostrak::scan
