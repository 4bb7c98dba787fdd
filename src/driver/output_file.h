#pragma once

#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace ostrak {

// A text file written through a block buffer of its own. The listing goes out
// a line at a time, and the checks a file stream makes on every call would
// cost more than the lines themselves. Every flush and the close look at the
// result: the first failure is kept for the caller, and what is written after
// it is dropped, so a file is only ever cut short, never left with a hole.
// Flushed and closed on close() or destruction, so a fatal error that unwinds
// the run leaves what was written.
class OutputFile final : public std::streambuf {
 public:
  OutputFile();
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates or replaces the file; false with errno set when it cannot be opened.
  bool open(const std::string& name);
  void close();
  std::ostream& stream() { return stream_; }

  // The system's error number of the first failed write or close; 0 while
  // everything went out.
  int error_number() const { return error_number_; }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  void flush_buffer();
  void write_out(const char* text, std::size_t size);

  std::vector<char> buffer_;
  std::FILE* file_ = nullptr;
  int error_number_ = 0;
  std::ostream stream_;
};

}  // namespace ostrak
