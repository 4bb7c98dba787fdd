#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "definition/import.h"
#include "definition/layout.h"
#include "definition/xdf_writer.h"
#include "scan/calibration/calibration.h"
#include "scan/checksum/rom_checksum.h"
#include "scan/plan/calibration_plan.h"
#include "scan/plan/directive_kinds.h"
#include "scan/write/task_map.h"

namespace ostrak::scan {

struct ExportInput {
  std::string image_name;  // for the file's title
  const definition::ImageLayout* layout = nullptr;
  const Calibration* calibration = nullptr;
  // What definition files gave (--xdf), or none: their files are handed on
  // as read, and their items outrank the scan's finds they overlap.
  const definition::Import* import = nullptr;
  // What the directive file did with each find beside those items (see
  // FindFate): the definition file written does the same. None: all written.
  const std::vector<FindFate>* fates = nullptr;
  // The labels of the directive file, ascending: a routine that reads an item
  // is called by its label there, else "Sub_" and its address.
  const std::vector<PlannedLabel>* labels = nullptr;
  // The tasks that run each routine, or none: an item is filed under the
  // tasks that read it.
  const TaskMap* tasks = nullptr;
  // The ROM checksum, or none: the file keeps it at 0 unless the definition
  // files have checksum items of their own.
  const RomChecksum* checksum = nullptr;
};

struct ExportCounts {
  std::size_t imported = 0;  // items of the definition files
  std::array<std::size_t, definition::ITEM_KIND_COUNT> imported_kinds{};  // by ItemKind
  std::size_t found = 0;            // items the scan found in the code
  std::size_t unplaced = 0;         // finds with no file offset (outside the image)
  std::size_t overlapped = 0;       // finds left out where a definition item lies
  std::size_t task_categories = 0;  // categories of tasks the finds are filed under
  std::size_t linked_tables = 0;    // found tables with an axis linked to a found function
  bool imported_checksum = false;   // the definition files have checksum items
  std::string no_checksum;          // why the file has no checksum steps of its own
};

struct DefinitionExport {
  definition::DefinitionFile file;
  ExportCounts counts;
};

// The definition file of everything the scan knows of the calibration: the
// definition files as they were, then the scan's finds in address order,
// titled by their label, described by the routines that read them and put
// into categories by kind and by the tasks that read them; then the steps
// that keep the ROM checksum at 0, where the definitions have none.
DefinitionExport export_definition(const ExportInput& input);

// "3 tables, 5 functions, 20 constants, 2 flags" and where they came from:
// the report's line for the written file.
std::string export_summary(const DefinitionExport& written);

}  // namespace ostrak::scan
