#pragma once

// Writes small definition files for the tests.

#include <cstdint>
#include <string>

#include "definition/layout.h"

namespace ostrak::definition::testing {

// The attributes of one EMBEDDEDDATA element; an empty text leaves the
// attribute out.
struct Block {
  std::string address = "";
  std::string bits = "8";
  std::string rows = "";
  std::string cols = "";
  std::string flags = "0x02";
  std::string major = "0";
  std::string minor = "0";
};

inline std::string embedded(const Block& block) {
  std::string text = "<EMBEDDEDDATA";
  const auto attribute = [&text](const char* name, const std::string& value) {
    if (!value.empty()) text += std::string(" ") + name + "=\"" + value + "\"";
  };
  attribute("mmedtypeflags", block.flags);
  attribute("mmedaddress", block.address);
  attribute("mmedelementsizebits", block.bits);
  attribute("mmedrowcount", block.rows);
  attribute("mmedcolcount", block.cols);
  attribute("mmedmajorstridebits", block.major);
  attribute("mmedminorstridebits", block.minor);
  return text + " />";
}

inline std::string math(const std::string& equation) {
  return "<MATH equation=\"" + equation + "\"><VAR id=\"X\" /></MATH>";
}

inline std::string units(const std::string& text) {
  return text.empty() ? "" : "<units>" + text + "</units>";
}

class XdfBuilder {
 public:
  XdfBuilder& header(const std::string& xml) {
    header_ += xml;
    return *this;
  }
  XdfBuilder& base_offset(const std::string& offset, const std::string& subtract) {
    return header("<BASEOFFSET offset=\"" + offset + "\" subtract=\"" + subtract + "\" />");
  }
  XdfBuilder& table(const std::string& title, const Block& z, const std::string& equation,
                    const std::string& unit = "") {
    body_ += "<XDFTABLE uniqueid=\"0x1\"><title>" + title +
             "</title><XDFAXIS id=\"x\"><indexcount>1</indexcount>" + math("X") +
             "</XDFAXIS><XDFAXIS id=\"y\"><indexcount>1</indexcount>" + math("X") +
             "</XDFAXIS><XDFAXIS id=\"z\">" + embedded(z) + units(unit) + math(equation) +
             "</XDFAXIS></XDFTABLE>\n";
    return *this;
  }
  XdfBuilder& function(const std::string& title, const Block& x, const std::string& x_equation,
                       const Block& y, const std::string& y_equation,
                       const std::string& x_units = "", const std::string& y_units = "") {
    body_ += "<XDFFUNCTION uniqueid=\"0x2\"><title>" + title + "</title><XDFAXIS id=\"x\">" +
             embedded(x) + units(x_units) + math(x_equation) + "</XDFAXIS><XDFAXIS id=\"y\">" +
             embedded(y) + units(y_units) + math(y_equation) + "</XDFAXIS></XDFFUNCTION>\n";
    return *this;
  }
  XdfBuilder& constant(const std::string& title, const Block& data, const std::string& equation,
                       const std::string& unit = "") {
    body_ += "<XDFCONSTANT uniqueid=\"0x3\"><title>" + title + "</title>" + embedded(data) +
             units(unit) + math(equation) + "</XDFCONSTANT>\n";
    return *this;
  }
  XdfBuilder& flag(const std::string& title, const Block& data, const std::string& mask) {
    body_ += "<XDFFLAG uniqueid=\"0x4\"><title>" + title + "</title>" + embedded(data) + "<mask>" +
             mask + "</mask></XDFFLAG>\n";
    return *this;
  }
  XdfBuilder& raw(const std::string& xml) {
    body_ += xml;
    return *this;
  }

  std::string text() const {
    return "<!-- test definition -->\n<XDFFORMAT "
           "version=\"1.70\">\n<XDFHEADER><deftitle>test</deftitle>" +
           header_ + "</XDFHEADER>\n" + body_ + "</XDFFORMAT>\n";
  }

 private:
  std::string header_;
  std::string body_;
};

// One bank, bank 8, whose address 0x2000 is file offset 0: file offset F
// holds address 0x82000 + F.
inline ImageLayout bank8_layout(std::uint32_t image_size) {
  ImageLayout layout;
  layout.image_size = image_size;
  layout.spans.push_back({8, 0, image_size, 0x2000});
  return layout;
}

}  // namespace ostrak::definition::testing
