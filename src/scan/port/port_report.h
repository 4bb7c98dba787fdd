#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "definition/item.h"
#include "scan/port/port_items.h"

namespace ostrak::scan {

// The report's lines of a port: "ported 251 of 280 items (23 tables, 80
// functions, 148 constants); left out: 12 read by no code found, ..." and how
// the routines of the two images matched.
std::vector<std::string> port_report_lines(const PortResult& result, std::string_view source_name);

// One line per item left out: its title and why, for the directive file.
std::vector<std::string> left_out_lines(const PortResult& result,
                                        const std::vector<definition::Item>& items);

}  // namespace ostrak::scan
