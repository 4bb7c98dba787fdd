/*
 * Collects text in a 64 KiB block and passes it to an unbuffered C file when the block fills, on
 * sync, or on close. Both overflow and xsputn end in write_out, which records the first error and
 * then drops further text.
 */
#include "driver/output_file.h"

#include <cerrno>
#include <cstring>

namespace ostrak {

namespace {
constexpr std::size_t BUFFER_SIZE = 1 << 16;
}  // namespace

OutputFile::OutputFile() : buffer_(BUFFER_SIZE), stream_(this) {}

OutputFile::~OutputFile() {
  close();
}

bool OutputFile::open(const std::string& name) {
  close();
  // Reset after close, so a failure of the previous file is not blamed on the new one.
  error_number_ = 0;
  errno = 0;
  file_ = std::fopen(name.c_str(), "w");
  if (file_ == nullptr) return false;
  std::setvbuf(file_, nullptr, _IONBF, 0);  // this buffer is the only one
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return true;
}

void OutputFile::close() {
  if (file_ == nullptr) return;
  flush_buffer();
  errno = 0;
  if (std::fclose(file_) != 0 && error_number_ == 0) error_number_ = errno != 0 ? errno : EIO;
  file_ = nullptr;
  // With no put area, later characters reach overflow, which refuses them while no file is open.
  setp(nullptr, nullptr);
}

void OutputFile::write_out(const char* text, std::size_t size) {
  if (file_ == nullptr || error_number_ != 0) return;
  errno = 0;
  if (std::fwrite(text, 1, size, file_) != size) error_number_ = errno != 0 ? errno : EIO;
}

void OutputFile::flush_buffer() {
  const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
  if (pending > 0) write_out(pbase(), pending);
  // The block is emptied even after a failed write; its text is given up.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

OutputFile::int_type OutputFile::overflow(int_type c) {
  if (file_ == nullptr) return traits_type::eof();
  flush_buffer();
  if (error_number_ != 0) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

std::streamsize OutputFile::xsputn(const char* text, std::streamsize count) {
  if (file_ == nullptr || error_number_ != 0 || count <= 0) return 0;
  const auto size = static_cast<std::size_t>(count);
  if (size > static_cast<std::size_t>(epptr() - pptr())) {
    flush_buffer();
    // With 65000 bytes pending, a 600-byte text flushes the block and is then copied in; one of
    // 65536 bytes or more skips the copy, after the flush that keeps the order.
    if (size >= buffer_.size()) {
      write_out(text, size);
      return error_number_ == 0 ? count : 0;
    }
  }
  std::memcpy(pptr(), text, size);
  pbump(static_cast<int>(size));
  return count;
}

int OutputFile::sync() {
  if (file_ == nullptr) return 0;
  flush_buffer();
  return error_number_ == 0 ? 0 : -1;
}

}  // namespace ostrak
