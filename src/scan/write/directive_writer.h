#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "scan/layout/bank_layout.h"
#include "scan/plan/directive_plan.h"

namespace ostrak::scan {

// A head line as ';' comment lines of the directive file: control
// characters (a file name may hold any) shown as '?', and long text cut at
// blanks, so that no piece reaches the disassembler's line length.
std::vector<std::string> comment_lines(std::string_view text);

// The directive file: the head (each line written as a ';' comment), the
// bank lines, then, address by address, the line comments, labels, region
// command and trailing comment of each address.
std::string directive_text(const std::vector<std::string>& head, const Layout& layout,
                           const DirectivePlan& plan);
// The same, written to the stream.
void write_directives(std::ostream& out, const std::vector<std::string>& head, const Layout& layout,
                      const DirectivePlan& plan);

}  // namespace ostrak::scan
