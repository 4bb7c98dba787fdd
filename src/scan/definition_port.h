#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "definition/import.h"
#include "image/memory.h"
#include "scan/calibration/find_calibration.h"
#include "scan/layout/bank_layout.h"
#include "scan/layout/vectors.h"
#include "scan/port/port_items.h"
#include "scan/trace/trace.h"

namespace ostrak::scan {

// The definition files of another image (--xdf-from) and the image being
// scanned, as the run has loaded it.
struct PortRequest {
  std::vector<std::string> definition_files;
  std::string source_image;  // named as the image argument is (no extension: .bin)
  std::optional<Cpu> cpu;
  const Layout* layout = nullptr;
  std::size_t image_size = 0;
  const DisasmMemory* memory = nullptr;
  const std::vector<VectorTable>* vectors = nullptr;
  const TraceInput* input = nullptr;  // without the definitions' data
};

struct PortedDefinition {
  definition::Import import;  // the ported items, placed on the scanned image
  PortResult result;
  std::vector<definition::Item> source_items;  // as the files give them
  std::string source_name;                     // the source image's file name
  TraceResult trace;                // the scanned image's code, traced without the definitions
  CalibrationFindings calibration;  // found in that code
  // No ported item lies on the code, call arguments or tables of code
  // addresses of that trace: traced with the items as data, the code reads
  // the same, and the trace and calibration hold as they are.
  bool trace_holds = false;
};

// Scans the source image and the scanned one, matches their code and moves
// the definition's items onto the scanned image (see port_items). Nothing,
// after a message on `err`, when the source image or a definition file
// cannot be read.
std::optional<PortedDefinition> port_definition(const PortRequest& request, std::ostream& err);

}  // namespace ostrak::scan
