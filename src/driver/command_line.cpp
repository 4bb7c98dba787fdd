#include "driver/command_line.h"

#include <ostream>

#include "text/console.h"

namespace ostrak {

Options parse_command_line(const std::vector<std::string>& args, std::ostream& err) {
  Options options;
  if (args.size() == 2) {
    options.input_path = args[1];
  } else if (args.size() == 3) {
    if (args[1] != "-x") fatal(err, cformat("**** Unknown option: %s\n", args[1].c_str()));
    options.show_hex = false;
    options.input_path = args[2];
  } else {
    fatal(err,
          "Usage:  ostrak [-x]  <input_file>\n"
          "    '-x' to suppress hex in output\n");
  }
  if (options.input_path.size() > INPUT_PATH_MAX) {
    fatal(err, cformat("Input path too long: %s\n", options.input_path.c_str()));
  }
  return options;
}

FileNames derive_file_names(const std::string& input_path, bool show_hex) {
  FileNames names;
  names.image = input_path;
  names.base = input_path;
  const std::size_t separator = input_path.find_last_of("/\\");
  const std::size_t name_start = separator == std::string::npos ? 0 : separator + 1;
  const std::size_t dot = input_path.rfind('.');
  if (dot != std::string::npos && dot >= name_start) {
    names.base.resize(dot);
  } else {
    names.image += ".bin";
  }
  names.listing = names.base + (show_hex ? ".lst" : ".asm");
  names.directive = names.base + ".dir";
  names.jump_call = names.base + ".jc";
  return names;
}

}  // namespace ostrak
