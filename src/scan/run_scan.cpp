/*
 * Runs the whole scan: it checks paths and outputs, reads the image, detects its layout, traces
 * the code, finds calibration and checksum, plans the directives, and writes the results. Most
 * stages hand their results on as pointers to locals of one long function, so those locals have to
 * outlive the stages that read them. Definitions come in either directly or ported from another
 * image, and that choice decides which trace is used and which one serves as the unguided
 * comparison. The checksum of the file and the unguided trace are started beside the main work and
 * collected when the report facts are filled in. All texts are built before the first is written.
 */
#include "scan/run_scan.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <utility>

#include "definition/import.h"
#include "definition/xdf_writer.h"
#include "image/image_name.h"
#include "image/memory.h"
#include "scan/checksum/rom_checksum.h"
#include "scan/code_scan.h"
#include "scan/definition_port.h"
#include "scan/file_names.h"
#include "scan/layout/bank_layout.h"
#include "scan/layout/code_probe.h"
#include "scan/layout/image_file.h"
#include "scan/layout/md5.h"
#include "scan/layout/vectors.h"
#include "scan/model/start_beside.h"
#include "scan/output_files.h"
#include "scan/plan/definition_check.h"
#include "scan/plan/directive_plan.h"
#include "scan/port/port_report.h"
#include "scan/scan_options.h"
#include "scan/write/directive_writer.h"
#include "scan/write/scan_report.h"
#include "scan/write/xdf_export.h"

namespace ostrak::scan {

namespace {

// The longest directive file name ostrak reads: its longest input path with
// ".dir" for the extension.
constexpr std::size_t DIRECTIVE_PATH_MAX = INPUT_PATH_MAX + 4;

// The paths ostrak reads: the image, and the directive file when -o names
// one. False after a message.
bool paths_fit_ostrak(const ScanOptions& options, const std::string& output, std::ostream& err) {
  // Measures the path as it was given on the command line, not the image name derived from it.
  if (options.input_path.size() > INPUT_PATH_MAX) {
    err << "ostrak-scan: the image path has " << options.input_path.size()
        << " characters; ostrak takes at most " << INPUT_PATH_MAX
        << ": move or rename the image first\n";
    return false;
  }
  // "-" stands for standard output, so there is no file name to measure.
  if (output != "-" && output.size() > DIRECTIVE_PATH_MAX) {
    err << "ostrak-scan: -o: the path has " << output.size() << " characters; ostrak reads "
        << "directive files named by at most " << DIRECTIVE_PATH_MAX << "\n";
    return false;
  }
  return true;
}

// The definition file of the calibration (--write-xdf) and, for the report,
// what it holds.
std::pair<std::string, std::string> definition_file(const Layout& layout, std::size_t image_size,
                                                    const ScanFacts& facts,
                                                    const DirectivePlan& plan,
                                                    const TaskMap& tasks) {
  // The export input takes only the address of this layout, so it has to stay a local that lives
  // past the export_definition call.
  const definition::ImageLayout spans = definition_layout(layout, image_size);
  ExportInput exported;
  exported.tasks = &tasks;
  exported.checksum = facts.checksum;
  exported.image_name = facts.image_name;
  exported.layout = &spans;
  // Dereferences the calibration of the facts: the caller must have set that pointer before it
  // asks for the definition text.
  exported.calibration = &facts.calibration->calibration;
  exported.import = facts.import;
  exported.fates = &plan.calibration.fates;
  exported.labels = &plan.names.labels;
  const DefinitionExport definition = export_definition(exported);
  return {definition::write_definition(definition.file), export_summary(definition)};
}

int scan(const ScanOptions& options, std::ostream& out, std::ostream& err) {
  const ScanFileNames names = derive_scan_file_names(options.input_path);
  // An empty output option selects the name derived from the image path; from here on only this
  // string is used, and "-" passes through unchanged.
  const std::string output = options.output.empty() ? names.directive : options.output;
  if (!paths_fit_ostrak(options, output, err)) return 1;
  // Gathers the files the run reads and the files it writes, so that check_outputs can judge them
  // together and a refused run ends before the image is read or traced.
  RunFiles files;
  files.image = names.image;
  files.definitions = options.definition_files;
  if (!options.definition_source.empty())
    files.definition_source = derive_scan_file_names(options.definition_source).image;
  files.directive = output;
  files.definition_output = options.definition_output;
  files.force = options.force;
  if (!check_outputs(files, err)) return 1;

  const auto image = read_image(names.image, err);
  if (!image) return 1;
  // A view, not a copy: the checksum task, the layout detection and the bank loading all read
  // through it, so the image must stay alive and unchanged until the checksum is collected.
  const std::span<const std::uint8_t> bytes(*image);
  // Has to wait for the image because it needs its size. With no --banks the list is empty and the
  // check finds nothing.
  if (const auto misfit = bank_map_misfit(options.banks, bytes.size())) {
    err << "ostrak-scan: --banks: " << *misfit << '\n';
    return 1;
  }
  // The report's checksum of the file needs nothing else of the scan.
  auto md5 = start_beside([bytes] { return md5_hex(bytes); });
  LayoutRequest request;
  request.cpu = options.cpu;
  request.banks = options.banks;
  const Layout layout = detect_layout(bytes, request);

  const bool porting = !options.definition_source.empty();
  definition::ImportResult imported;
  if (!options.definition_files.empty() && !porting) {
    imported = definition::import_definitions(options.definition_files,
                                              definition_layout(layout, bytes.size()));
    if (!imported.ok()) {
      err << "ostrak-scan: " << imported.error << '\n';
      return 1;
    }
  }
  // Points into the local result, which is still empty when porting; the port fills the same
  // object further down, so the pointer stays valid. It is null when no definition files were
  // given, and later steps use that as their test.
  const definition::Import* import = options.definition_files.empty() ? nullptr : &imported.import;

  DisasmMemory memory;
  load_banks(bytes, layout, memory);
  TraceInput input;
  input.memory = &memory;
  input.cpu = layout.cpu;
  input.loaded = loaded_ranges(layout);
  std::vector<std::string> skipped;
  const std::vector<VectorTable> vectors = vector_tables(layout.cpu, layout.banks);
  // The entries come from the vectors in the loaded memory, so the banks have to be loaded first.
  // Vectors that are passed over end up in the list the report shows.
  input.entries = find_entries(memory, layout.cpu, layout.banks, vectors, &skipped);
  // A definition of another image comes in moved onto this one; the trace
  // the port ran without it is the unguided one.
  std::optional<PortedDefinition> ported;
  if (porting) {
    ported = port_definition({options.definition_files, options.definition_source, options.cpu,
                              &layout, bytes.size(), &memory, &vectors, &input},
                             err);
    if (!ported) return 1;
    imported.import = std::move(ported->import);
  }
  // Marks each region of the definitions as data for the trace. This must follow the port, which
  // receives the same input and has to trace without these regions.
  if (import != nullptr) {
    for (const definition::Region& region : import->regions)
      input.data.push_back({region.start, region.end});
  }
  // The code as it is traced without the definitions' data shows where they
  // would put tables in the middle of instructions.
  TraceInput unguided;
  std::future<TraceResult> unguided_trace;
  if (import != nullptr && !porting) {
    // A separate copy, because the main trace reads the original with its data regions while this
    // one runs. The task holds a reference to the copy, so it must not change before the result is
    // collected.
    unguided = input;
    unguided.data.clear();
    unguided_trace = start_beside([&unguided] { return trace_code(unguided); });
  }
  // Ported items that lie clear of the code the port traced leave that trace
  // and its calibration as they are.
  const bool port_trace_holds = ported && ported->trace_holds;
  std::optional<TraceResult> guided;
  // The trace is the costly step, so it runs only when the one from the port cannot stand in for
  // it.
  if (!port_trace_holds) guided.emplace(trace_code(input));
  // Binds to whichever trace is valid; both owners live to the end of the function, and the plan
  // and the facts keep its address.
  const TraceResult& trace = port_trace_holds ? ported->trace : *guided;

  // The calibration is moved out of the port's result, but its trace has to stay in place, since
  // it is still referenced here and in the doubt check.
  const CalibrationFindings calibration = port_trace_holds
                                              ? std::move(ported->calibration)
                                              : calibrate(memory, layout, vectors, input, trace);
  const RomChecksum checksum =
      find_rom_checksum({&memory, &layout, &trace, &input.loaded, &input.entries});

  PlanInput plan_input;
  plan_input.memory = &memory;
  plan_input.layout = &layout;
  plan_input.entries = &input.entries;
  plan_input.vectors = &vectors;
  plan_input.trace = &trace;
  plan_input.import = import;
  plan_input.calibration = &calibration.calibration;
  const DirectivePlan plan = plan_directives(plan_input);

  ScanFacts facts;
  facts.image_name = file_name_of(names.image);
  facts.image_size = image->size();
  facts.md5 = md5.get();
  facts.layout = &layout;
  facts.entries = input.entries.size();
  facts.trace = &trace;
  facts.plan = &plan;
  facts.skipped_vectors = &skipped;
  facts.import = import;
  facts.calibration = &calibration;
  facts.checksum = &checksum;
  // The future is valid only if the task was started, which needs an import and no port; this
  // branch asks for it under that same condition. When porting, the port's own trace is the
  // unguided one.
  if (import != nullptr) {
    const std::optional<TraceResult> unguided_done =
        porting ? std::nullopt : std::optional<TraceResult>(unguided_trace.get());
    facts.definition_doubt =
        definition_mismatch(*import, memory, porting ? ported->trace : *unguided_done).value_or("");
  }
  if (ported) {
    facts.port_lines = port_report_lines(ported->result, ported->source_name);
    facts.port_left_out = left_out_lines(ported->result, ported->source_items);
  }
  for (const std::string& path : options.definition_files)
    facts.definition_files.push_back(file_name_of(path));
  // Moved in, not copied: the texts are the largest blocks of the run.
  std::vector<OutputText> outputs;
  outputs.push_back({output, directive_text(directive_head(facts), layout, plan)});
  std::optional<std::string> definition_summary;
  if (!options.definition_output.empty()) {
    const TaskMap tasks(task_graph({&memory, &trace, &input.entries}));
    // Called only now because it reads the image name, calibration, import and checksum from the
    // facts, and the labels and fates from the finished plan.
    auto [text, summary] = definition_file(layout, bytes.size(), facts, plan, tasks);
    outputs.push_back({options.definition_output, std::move(text)});
    definition_summary = std::move(summary);
  }
  // Both texts are complete at this point, so a failure while building the definition file cannot
  // leave a directive file behind on its own.
  if (!write_outputs(outputs, out, err)) return 1;
  // The report goes to the error stream because standard output may be carrying the directive or
  // the definition text.
  write_report(err, facts, output == "-" ? "standard output" : output);
  if (definition_summary) {
    err << "  wrote    "
        << (options.definition_output == "-" ? "standard output" : options.definition_output)
        << ": definition file of " << *definition_summary << '\n';
  }
  return 0;
}

}  // namespace

// The parser returns either options or a finished exit status, such as 0 after --help, which is
// passed on as it is. Running out of memory becomes a message and status 1; other exceptions are
// not caught here.
int run_scan(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    const auto parsed = parse_scan_options(args, out, err);
    if (const int* status = std::get_if<int>(&parsed)) return *status;
    return scan(std::get<ScanOptions>(parsed), out, err);
  } catch (const std::bad_alloc&) {
    err << "ostrak-scan: out of memory\n";
    return 1;
  }
}

}  // namespace ostrak::scan
