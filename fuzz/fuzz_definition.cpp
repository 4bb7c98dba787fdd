// Feeds arbitrary bytes to the definition import as a definition file, and
// checks what it makes of them: every line one that ostrak reads, the file
// handed on unchanged, and the items written out again read back as
// well-formed XML, one for one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "definition/import.h"
#include "definition/standalone.h"
#include "definition/text.h"
#include "definition/xdf_reader.h"
#include "definition/xdf_writer.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ostrak::definition;
  // Four 64 KiB blocks, banks 0, 1, 8 and 9, each holding its whole bank.
  ImageLayout layout;
  layout.image_size = 0x40000;
  const int banks[] = {0, 1, 8, 9};
  for (std::uint32_t k = 0; k < 4; ++k) layout.spans.push_back({banks[k], k * 0x10000, 0x10000, 0});
  const ImportResult result = import_definition_texts(
      {{"fuzz.xdf", std::string(reinterpret_cast<const char*>(data), size)}}, layout);
  if (!result.ok()) return 0;
  const Import& import = result.import;
  std::uint32_t next = 0;
  for (const Region& region : import.regions) {
    check(region.start >= next && region.end >= region.start);
    check((region.start >> 16) == (region.end >> 16) && (region.start & 0xFFFF) >= 0x2000);
    check(region.line.size() <= LINE_LIMIT);
    next = region.end + 1;
  }
  for (const Label& label : import.labels) {
    check(!label.name.empty() && label.name.size() <= NAME_LIMIT);
    check(label.name.find(' ') == std::string::npos);
  }
  for (const Comment& comment : import.comments) {
    check(!comment.text.empty() && comment.line.size() <= LINE_LIMIT);
    for (char c : comment.line) check(c >= 0x20 && c < 0x7F);
  }
  standalone_directives(import, layout);
  DefinitionFile handed_on;
  handed_on.imported = &import.sources;
  check(write_definition(handed_on) == import.sources.front().text);
  // Items whose counts no image holds are skipped, never written out.
  DefinitionFile file;
  file.image_size = layout.image_size;
  for (const Item& item : import.items) {
    if (item.bad_counts.empty()) file.items.push_back(item);
  }
  const ReadResult again = read_definition("written.xdf", write_definition(file));
  check(again.error.empty() && again.items.size() == file.items.size());
  for (std::size_t k = 0; k < again.items.size(); ++k) {
    check(again.items[k].kind == file.items[k].kind);
  }
  return 0;
}
