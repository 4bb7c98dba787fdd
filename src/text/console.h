#pragma once

#include <cstdarg>
#include <exception>
#include <ostream>
#include <string>
#include <string_view>

namespace ostrak {

// Thrown after a fatal error's message has been written. The driver catches it,
// lets the output files close and turns it into exit status 1, so a fatal error
// never ends the process from deep inside a component.
class FatalError : public std::exception {
 public:
  const char* what() const noexcept override { return "fatal error"; }
};

// Writes the message (already formatted, with its own newline) and throws FatalError.
[[noreturn]] void fatal(std::ostream& err, std::string_view message);

// printf-style formatting into a std::string (the compiler here has no std::format).
std::string cformat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vcformat(const char* format, va_list args);

// "label: <OS text>\n", or the OS text alone for an empty label, for the errno value given.
std::string system_error_report(std::string_view label, int error_number);

}  // namespace ostrak
