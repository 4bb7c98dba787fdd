/*
 * Turns the program arguments into options and derives the run's file names from the single input
 * path; arguments that do not fit end the run through fatal.
 */
#include "driver/command_line.h"

#include "image/image_name.h"

#include <ostream>

#include "text/console.h"

namespace ostrak {

Options parse_command_line(const std::vector<std::string>& args, std::ostream& err) {
  Options options;
  if (args.size() == 2) {
    options.input_path = args[1];
  } else if (args.size() == 3) {
    // With three arguments the option must come before the path.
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
  const ImageName image = image_name(input_path);
  names.image = image.image;
  names.base = image.base;
  // With hex shown, fw.bin gives fw.lst, fw.dir and fw.jc; without it the listing is fw.asm.
  names.listing = names.base + (show_hex ? ".lst" : ".asm");
  names.directive = names.base + ".dir";
  names.jump_call = names.base + ".jc";
  return names;
}

}  // namespace ostrak
