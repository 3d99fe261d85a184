// The ZIP reader over arbitrary bytes: what a damaged or tampered recovery bundle feeds it. Names
// are checked with the program's path rules, as when the bundle is unpacked, and every entry that
// opens is read to its end in small blocks.
#include <cstddef>
#include <cstdint>

#include "formats/zip/zip_archive.hpp"
#include "names/paths.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace custodex;
  const memoryZipSource source(ByteView(data, size));
  const auto archive = zipArchive::open(source, [](std::string_view name) { return validatePath(name, false); });
  if (!archive) return 0;
  // Inflating is bounded by the declared sizes, but a few kilobytes may still declare gigabytes.
  std::int64_t budget = 16 << 20;
  Bytes buffer(4096);
  for (const zipEntry& entry : archive->entries()) {
    const std::unique_ptr<Reader> reader = archive->openEntry(entry);
    while (budget > 0) {
      const Result<std::size_t> n = reader->read(buffer);
      if (!n || *n == 0) break;
      budget -= static_cast<std::int64_t>(*n);
    }
  }
  return 0;
}
