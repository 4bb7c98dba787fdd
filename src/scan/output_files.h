#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace ostrak::scan {

// What a run reads and writes, for the checks before the work. An output
// path "-" is standard output.
struct RunFiles {
  std::string image;
  std::vector<std::string> definitions;  // --xdf, read by the scan
  std::string directive;                 // -o, or the name beside the image
  std::string definition_output;         // --write-xdf; empty when not given
  bool force = false;                    // an existing file may be replaced
};

// Checks both outputs before the work, so that neither is written when the
// other cannot be: an output is no input and not the other output (by name,
// through a link, or as the same file; standard output counts as the file it
// writes to), replaces nothing without --force, is not a folder, is a device
// or pipe only with --force, and its folder takes a new file. False after a
// message on `err`.
bool check_outputs(const RunFiles& files, std::ostream& err);

struct OutputText {
  std::string path;  // "-": standard output
  std::string text;
};

// Writes each text to its file, whole or not at all. A file is written to a
// new file beside it, which is flushed to the disk and only then renamed over
// the old one: after a failure (a full disk, a file-size limit) the old file
// is whole and the new one removed. A link is followed, so that the file it
// names is replaced and the link stays. Standard output is written once every
// file is; a device or pipe (given with --force) is written as it is. False
// after a message on `err`.
bool write_outputs(const std::vector<OutputText>& outputs, std::ostream& out, std::ostream& err);

}  // namespace ostrak::scan
