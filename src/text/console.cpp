/*
 * Turns printf-style arguments and errno values into strings, and reports fatal errors by writing
 * the message and throwing instead of exiting.
 */
#include "text/console.h"

#include <cstdio>
#include <cstring>

namespace ostrak {

void fatal(std::ostream& err, std::string_view message) {
  err << message;
  err.flush();
  throw FatalError();
}

std::string vcformat(const char* format, va_list args) {
  char small[256];
  // The first pass uses up this copy, leaving args unread for the second pass, which runs when the
  // text has 256 characters or more.
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (needed < 0) return {};
  if (static_cast<std::size_t>(needed) < sizeof small) {
    return std::string(small, static_cast<std::size_t>(needed));
  }
  // One extra for the terminating null vsnprintf writes; resize drops it.
  std::string text(static_cast<std::size_t>(needed) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(needed));
  return text;
}

std::string cformat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vcformat(format, args);
  va_end(args);
  return text;
}

std::string system_error_report(std::string_view label, int error_number) {
  std::string report;
  if (!label.empty()) {
    report.append(label);
    report.append(": ");
  }
  report.append(std::strerror(error_number));
  report.push_back('\n');
  return report;
}

}  // namespace ostrak
