#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "definition/import.h"
#include "definition/layout.h"
#include "definition/xdf_writer.h"
#include "scan/calibration/calibration.h"
#include "scan/plan/directive_kinds.h"

namespace ostrak::scan {

struct ExportInput {
  std::string image_name;  // for the file's title
  const definition::ImageLayout* layout = nullptr;
  const Calibration* calibration = nullptr;
  // What definition files gave (--xdf), or none: their items are handed on as
  // read, and outrank the scan's finds they overlap.
  const definition::Import* import = nullptr;
  // The labels of the directive file, ascending: a routine that reads an item
  // is called by its label there, else "Sub_" and its address.
  const std::vector<PlannedLabel>* labels = nullptr;
};

struct ExportCounts {
  std::size_t imported = 0;    // items of the definition files
  std::size_t found = 0;       // items the scan found in the code
  std::size_t unplaced = 0;    // finds with no file offset (outside the image)
  std::size_t overlapped = 0;  // finds left out where a definition item lies
};

struct DefinitionExport {
  definition::DefinitionFile file;
  ExportCounts counts;
};

// The definition file of everything the scan knows of the calibration: the
// definition files' items first, in their order, then the scan's finds in
// address order, titled by their label, described and put into categories by
// kind and by the routines that read them.
DefinitionExport export_definition(const ExportInput& input);

// "3 tables, 5 functions, 20 constants, 2 flags" and where they came from:
// the report's line for the written file.
std::string export_summary(const DefinitionExport& written);

}  // namespace ostrak::scan
