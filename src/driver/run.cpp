#include "driver/run.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <ios>
#include <memory>
#include <new>
#include <ostream>
#include <system_error>

#include "decode/jump_call_report.h"
#include "decode/label_pass.h"
#include "directives/comment_store.h"
#include "directives/directive_parser.h"
#include "directives/symbol_table.h"
#include "driver/command_line.h"
#include "driver/output_file.h"
#include "image/command_table.h"
#include "image/memory.h"
#include "listing/range_emitter.h"
#include "text/console.h"
#include "text/listing_lines.h"

namespace ostrak {

namespace {

// Everything one run fills and reads, owned here and handed on by reference.
// The memory is not among them: it is allocated when the image is loaded.
struct RunState {
  SymbolTable symbols;
  CommentStore comments;
  CommandTable commands;
  BankTable banks;
  LabelMap labels;
  JumpCallTable refs;
};

void open_output(OutputFile& file, const std::string& name, const char* message, const char* label,
                 std::ostream& err) {
  if (!file.open(name)) {
    const int error_number = errno;
    fatal(err, cformat(message, name.c_str()) + system_error_report(label, error_number));
  }
}

// The system's error number behind a failed read of a file stream.
int read_error_number(const std::ios_base::failure& failure) {
  const int error_number = errno;
  const std::error_code code = failure.code();
  if (code.category() == std::generic_category() || code.category() == std::system_category()) {
    return code.value();
  }
  return error_number;
}

void load_directives(RunState& state, const FileNames& names, std::ostream& err) {
  state.symbols.load_predefined_symbols();
  DirectiveParser parser(state.commands, state.symbols, state.comments, state.banks, err);
  parser.load_predefined_commands();
  errno = 0;
  std::ifstream directives(names.directive, std::ios::in | std::ios::binary);
  if (!directives.is_open()) {
    // A missing directive file is not an error; one that is there but cannot
    // be opened (no permission, a loop of links) would silently list nothing.
    const int error_number = errno != 0 ? errno : EIO;
    if (error_number == ENOENT) return;
    fatal(err, cformat("**** Can't read directives: %s\n", names.directive.c_str()) +
                   system_error_report("", error_number));
  }
  int result = 0;
  try {
    result = parser.read_directive_file(directives);
  } catch (const std::ios_base::failure& failure) {
    // The file buffer throws when the system refuses a read (a folder, EIO).
    const int error_number = read_error_number(failure);
    fatal(err, cformat("**** Can't read directives: %s\n", names.directive.c_str()) +
                   system_error_report("", error_number));
  }
  if (result < 0) fatal(err, cformat("**** Error in directives: %d\n", result));
}

// One file under two names: the same text, or a link, or a second hard link.
bool same_file(const std::string& a, const std::string& b) {
  if (a == b) return true;
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

// Opening the outputs empties them, so an input that is one of them (a listing
// given as the image by a slip of tab completion) would be destroyed and then
// read back empty. Refused before any file is created.
void refuse_outputs_as_inputs(const FileNames& names, std::ostream& err) {
  for (const std::string* input : {&names.image, &names.directive}) {
    for (const std::string* output : {&names.listing, &names.jump_call}) {
      if (same_file(*input, *output)) {
        fatal(err, cformat("**** Input is an output of this run: %s\n", input->c_str()));
      }
    }
  }
}

void write_register_equates(std::ostream& listing, bool show_hex) {
  Line line;
  for (const PredefinedSymbol& symbol : predefined_symbols) {
    blank_line(line);
    hex_address(line, 0, symbol.address);
    put_text(line, LABEL_COLUMN, symbol.name);
    put_text(line, 54, "EQU");
    put_char(line, 60, '$');
    hex_address(line, 61, symbol.address);
    trim_trailing_spaces(line);
    write_line(listing, show_hex, line);
  }
}

void write_ranges(RunState& state, const DisasmMemory& memory, bool show_hex, std::ostream& listing,
                  std::ostream& err) {
  RangeEmitter emitter(
      ListingContext{memory, state.labels, state.comments, state.symbols, show_hex, listing, err});
  for (const CommandEntry& entry : state.commands.entries()) {
    if (entry.end < entry.start) {
      err << "**** Error: Command: end < start\n"
          << cformat("    Command # %d\n", entry.number) << cformat("****  Error: %d\n", -2);
      return;
    }
    const int result = emitter.emit_range(entry.kind, static_cast<std::uint32_t>(entry.start),
                                          entry.end - entry.start + 1, entry.params);
    if (result < 0) {
      err << cformat("****  Error: %d\n", result);
      return;
    }
  }
}

void write_end_line(std::ostream& listing, bool show_hex) {
  Line line;
  put_text(line, 27, "END");
  write_line(listing, show_hex, line);
}

// Closes both files; a file that could not be written whole ends the run
// (FatalError) after the message of each that failed.
void close_outputs(OutputFile& listing, OutputFile& jump_call, const FileNames& names,
                   std::ostream& err) {
  listing.close();
  jump_call.close();
  std::string report;
  if (listing.error_number() != 0) {
    report += cformat("Can't write output: %s\n", names.listing.c_str()) +
              system_error_report("listing file", listing.error_number());
  }
  if (jump_call.error_number() != 0) {
    report += cformat("Can't write jump/call output: %s\n", names.jump_call.c_str()) +
              system_error_report("jump/call file", jump_call.error_number());
  }
  if (!report.empty()) fatal(err, report);
}

void disassemble(const Options& options, std::ostream& out, std::ostream& err,
                 MemoryAllocator allocate_memory) {
  const FileNames names = derive_file_names(options.input_path, options.show_hex);
  refuse_outputs_as_inputs(names, err);
  OutputFile listing;
  open_output(listing, names.listing, "Can't open output: %s\n", "listing file", err);
  OutputFile jump_call;
  open_output(jump_call, names.jump_call, "Can't open jump/call output: %s\n", "jump/call file",
              err);

  auto state = std::make_unique<RunState>();
  load_directives(*state, names, err);
  const DisasmMemory memory = load_image(names.image, state->banks, out, err, allocate_memory);
  state->commands.order_commands(err);
  state->comments.sort_comments();
  state->symbols.sort_labels();
  build_labels(state->commands, memory, state->labels, state->refs, err);
  state->symbols.rewind_symbols();

  write_register_equates(listing.stream(), options.show_hex);
  write_ranges(*state, memory, options.show_hex, listing.stream(), err);
  write_end_line(listing.stream(), options.show_hex);
  write_jump_call_report(jump_call.stream(), state->refs, state->symbols);
  close_outputs(listing, jump_call, names, err);
}

}  // namespace

int run_program(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                MemoryAllocator allocate_memory) {
  out << "\n**** 8065 Disassembler, Version 1.02 ****\n";
  out.flush();
  try {
    const Options options = parse_command_line(args, err);
    disassemble(options, out, err, allocate_memory);
  } catch (const FatalError&) {
    out.flush();
    err.flush();
    return 1;
  } catch (const std::bad_alloc&) {
    // Every table is bounded, so this takes a machine short of memory; it
    // ends the run like any other fatal error instead of aborting it.
    out.flush();
    err << "**** ERROR, memory allocation failure\n";
    err.flush();
    return 1;
  }
  out.flush();
  err.flush();
  return 0;
}

}  // namespace ostrak
