/*
 * Allocates the disassembler memory and fills its bank windows from the image file. load_image
 * allocates first, then seeks and reads once for each bank that has an offset, reporting progress
 * on `out`. A failed allocation, open, seek or read goes to fatal, which ends the run.
 */
#include "image/memory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <ostream>

#include "text/console.h"

namespace ostrak {

namespace {
// Lets a unique_ptr own the file, so it is closed on a normal return and also when fatal throws.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

DisasmMemory allocate_memory(MemoryAllocator allocate, std::ostream& err) {
  try {
    return DisasmMemory(allocate);
  } catch (const std::bad_alloc&) {
    fatal(err, "**** Can't allocate input buffer\n");
  }
}

}  // namespace

void* allocate_zeroed(std::size_t size) {
  return std::calloc(size, 1);
}

DisasmMemory::DisasmMemory(MemoryAllocator allocate)
    : bytes_(static_cast<std::uint8_t*>(allocate(MEMORY_SIZE + MEMORY_GUARD))) {
  // The null check turns a failed C allocation into the exception that allocate_memory catches and
  // reports.
  if (!bytes_) throw std::bad_alloc();
}

// Must match the allocator: the block comes from calloc or a replacement that std::free can
// release, so delete[] would be wrong.
void DisasmMemory::Free::operator()(std::uint8_t* bytes) const {
  std::free(bytes);
}

DisasmMemory load_image(const std::string& image_name, const BankTable& banks, std::ostream& out,
                        std::ostream& err, MemoryAllocator allocate) {
  DisasmMemory memory = allocate_memory(allocate, err);
  errno = 0;
  std::unique_ptr<std::FILE, FileCloser> image(std::fopen(image_name.c_str(), "rb"));
  if (!image) {
    // Copied at once, because building the message may overwrite errno.
    const int error_number = errno;
    fatal(err, cformat("**** Can't open input: %s\n", image_name.c_str()) +
                   system_error_report("", error_number));
  }
  out << cformat("-- Reading binary file: %s\n", image_name.c_str());
  for (int bank = 0; bank < BANK_COUNT; ++bank) {
    const std::int32_t offset = banks.offsets[static_cast<std::size_t>(bank)];
    // A skipped bank keeps the zeros it was allocated with.
    if (offset < 0) continue;
    // Bank 8 loads at 0x80000 + 0x2000 = 0x82000, and a full window of 0xE000 bytes ends exactly
    // at the bank's end, 0x90000.
    const std::uint32_t destination =
        static_cast<std::uint32_t>(bank) * BANK_SIZE + BANK_WINDOW_START;
    out << cformat(
        "  Reading Bank #%d from file offset 0x%5.5x to 0x%5.5x of disassembler memory\n", bank,
        static_cast<unsigned>(offset), destination);
    errno = 0;
    if (std::fseek(image.get(), offset, SEEK_SET) != 0) {
      out.flush();
      fatal(err, system_error_report("Seek error", errno));
    }
    errno = 0;
    const std::size_t read =
        std::fread(memory.data() + destination, 1, BANK_WINDOW_SIZE, image.get());
    // A short read is the end of the file; only an error stops the run.
    if (std::ferror(image.get()) != 0) {
      const int error_number = errno;
      out.flush();
      fatal(err, cformat("**** Can't read input: %s\n", image_name.c_str()) +
                     system_error_report("", error_number));
    }
    out << cformat("      Read %d bytes\n", static_cast<int>(read));
  }
  out.flush();
  return memory;
}

}  // namespace ostrak
