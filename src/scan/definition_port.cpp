/*
 * Carries the definition items of one image over to another by matching the code of the two.
 * port_definition reads the source image and hands its scan to start_beside, then traces and
 * calibrates the scanned image itself; source.get() brings both halves together for port_items.
 * The moved items go back into their source documents, and import_items places them on the scanned
 * image's layout. Last, clear_of_code tells whether the trace made here still holds once those
 * items count as data.
 */
#include "scan/definition_port.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <ostream>
#include <span>

#include "definition/moved_document.h"
#include "scan/code_scan.h"
#include "scan/file_names.h"
#include "scan/layout/image_file.h"
#include "scan/layout/vectors.h"
#include "scan/model/start_beside.h"

namespace ostrak::scan {

namespace {

// The source image scanned as far as the port needs: the definition read, the
// image's code and calibration.
struct SourceScan {
  std::vector<std::uint8_t> bytes;
  Layout layout;
  definition::ImageLayout spans;
  definition::ReadItems read;
  std::unique_ptr<DisasmMemory> memory;
  TraceInput input;
  TraceResult trace;
  CalibrationFindings calibration;
};

// The code is traced without the definition's items as data, as the
// target's is: the two traces then read alike code alike.
std::unique_ptr<SourceScan> scan_source(std::vector<std::uint8_t> bytes, std::optional<Cpu> cpu,
                                        const std::vector<std::string>& definition_files) {
  auto scan = std::make_unique<SourceScan>();
  scan->bytes = std::move(bytes);
  LayoutRequest request;
  request.cpu = cpu;
  scan->layout = detect_layout(scan->bytes, request);
  scan->spans = definition_layout(scan->layout, scan->bytes.size());
  scan->read = definition::read_definitions(definition_files);
  // When the definition read fails, nothing after it is filled in and memory stays null, so a
  // caller must test read.ok() before it uses the rest.
  if (!scan->read.ok()) return scan;
  scan->memory = std::make_unique<DisasmMemory>();
  load_banks(scan->bytes, scan->layout, *scan->memory);
  // The trace input points at the memory this same SourceScan owns, so it is good only as long as
  // the scan lives.
  scan->input.memory = scan->memory.get();
  scan->input.cpu = scan->layout.cpu;
  scan->input.loaded = loaded_ranges(scan->layout);
  const std::vector<VectorTable> vectors = vector_tables(scan->layout.cpu, scan->layout.banks);
  scan->input.entries =
      find_entries(*scan->memory, scan->layout.cpu, scan->layout.banks, vectors, nullptr);
  scan->trace = trace_code(scan->input);
  scan->calibration = calibrate(*scan->memory, scan->layout, vectors, scan->input, scan->trace);
  return scan;
}

// Whether no region lies on traced code, call arguments or a table of code
// addresses.
bool clear_of_code(const definition::Import& import, const TraceResult& trace) {
  const auto& regions = import.regions;
  // Looks only at the last region that starts at or before `last`, which is enough while the
  // regions ascend by start and do not overlap. With regions 0x100-0x10F and 0x200-0x20F, a query
  // for 0x108-0x180 finds the second region as the first past 0x180 and steps back one; 0x10F >=
  // 0x108 makes it an overlap.
  const auto overlaps = [&regions](std::uint32_t first, std::uint32_t last) {
    const auto after =
        std::upper_bound(regions.begin(), regions.end(), last,
                         [](std::uint32_t address, const definition::Region& region) {
                           return address < region.start;
                         });
    return after != regions.begin() && std::prev(after)->end >= first;
  };
  for (const definition::Region& region : regions) {
    for (std::uint32_t address = region.start; address <= region.end; ++address) {
      if (trace.is_code(address)) return false;
    }
  }
  // Empty lists are passed over: with a count of 0 the last address would fall before the first,
  // and a region lying across that spot would count as a hit.
  for (const InlineArguments& site : trace.arguments) {
    if (site.count > 0 && overlaps(site.first, site.first + site.count - 1u)) return false;
  }
  for (const PointerTable& table : trace.tables) {
    if (table.count > 0 && overlaps(table.start, table.start + 2 * table.count - 1)) return false;
  }
  return true;
}

// Each definition file as a written definition hands it on: its ported
// items moved, those without an address as they are, the others gone.
std::optional<std::vector<definition::SourceDocument>> moved_sources(
    const definition::ReadItems& read, const PortResult& result) {
  // One slot for each item read, under its index in read.items; a slot still empty after both
  // loops marks an item that is not handed on.
  std::vector<std::optional<definition::Item>> moved(read.items.size());
  for (std::size_t k = 0; k < result.ported.size(); ++k)
    moved[result.ported[k].item] = result.items[k];
  // An item without an address names no place of either image: it goes on
  // as it is.
  for (std::size_t k = 0; k < moved.size(); ++k) {
    if (!moved[k] && !read.items[k].data.has_address) moved[k] = read.items[k];
  }
  std::vector<definition::SourceDocument> sources;
  std::size_t first = 0;
  for (std::size_t f = 0; f < read.sources.size(); ++f) {
    // The items of all files lie in one list, file after file: counts of 3 and 2 give the first
    // file items 0 to 2 and the second items 3 and 4.
    const std::size_t count = read.counts[f];
    auto document = definition::moved_document(
        read.sources[f], std::span(read.items).subspan(first, count),
        std::span<const std::optional<definition::Item>>(moved).subspan(first, count));
    if (!document) return std::nullopt;
    sources.push_back(std::move(*document));
    first += count;
  }
  return sources;
}

}  // namespace

std::optional<PortedDefinition> port_definition(const PortRequest& request, std::ostream& err) {
  const std::string path = derive_scan_file_names(request.source_image).image;
  auto bytes = read_image(path, err);
  if (!bytes) return std::nullopt;
  // The bytes are moved into the callable, but the list of definition files is captured by
  // reference, so the request must stay alive until source.get() has returned.
  auto source = start_beside(
      [bytes = std::move(*bytes), cpu = request.cpu, &files = request.definition_files]() mutable {
        return scan_source(std::move(bytes), cpu, files);
      });

  const Layout& layout = *request.layout;
  const TraceInput& input = *request.input;
  PortedDefinition ported;
  ported.source_name = file_name_of(path);
  ported.trace = trace_code(input);
  ported.calibration = calibrate(*request.memory, layout, *request.vectors, input, ported.trace);
  const CalibrationFindings& calibration = ported.calibration;
  const definition::ImageLayout spans = definition_layout(layout, request.image_size);

  const std::unique_ptr<SourceScan> scanned = source.get();
  definition::ReadItems& read = scanned->read;
  if (!read.ok()) {
    err << "ostrak-scan: " << read.error << '\n';
    return std::nullopt;
  }
  PortInput port;
  port.source = {scanned->memory.get(),   &scanned->input.loaded, &scanned->trace,
                 &scanned->input.entries, &scanned->calibration,  &scanned->spans};
  port.target = {request.memory, &input.loaded, &ported.trace,
                 &input.entries, &calibration,  &spans};
  port.items = &read.items;
  ported.result = port_items(port);

  std::string names;
  for (const std::string& file : request.definition_files)
    names += (names.empty() ? "" : ", ") + file_name_of(file);
  auto sources = moved_sources(read, ported.result);
  if (!sources) {
    err << "ostrak-scan: " << names << ": the ported items could not be written back\n";
    return std::nullopt;
  }
  ported.import = definition::import_items(names, ported.result.items, std::move(*sources), spans);
  // What reading the files found comes first.
  ported.import.warnings.insert(ported.import.warnings.begin(), read.warnings.begin(),
                                read.warnings.end());
  // The items are moved out only here because port.items points at this list and moved_sources
  // reads it too; both must be done with it first.
  ported.source_items = std::move(read.items);
  ported.trace_holds = clear_of_code(ported.import, ported.trace);
  return ported;
}

}  // namespace ostrak::scan
