/*
 * Reads the TAR entries straight from the gzip stream and writes them below the target folder,
 * without holding the unpacked archive in memory. Each round reads one header block, checks and
 * parses it, resolves the name and then makes a folder or a file. The stream has no way back, so
 * every branch that goes on must consume exactly the entry's content and its padding, or the next
 * header would be read from the wrong place. The first failure ends the unpacking and leaves what
 * was already written to the caller.
 */
#include "core/unpack_runtime.hpp"

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/gzip_stream.hpp"
#include "core/runtime_path.hpp"
#include "core/target_folder.hpp"

namespace custodex::launcher {

namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kCopyBlock = std::size_t{1} << 20;

using headerBlock = std::array<std::byte, kBlock>;

struct tarEntry {
  std::string Name;
  char Type = 0;
  std::uint32_t Mode = 0;
  std::uint64_t Size = 0;
};

// The view points into the header block and holds no copy, so it must not outlive the block's
// content.
std::string_view field(const headerBlock& h, std::size_t offset, std::size_t length) {
  return {reinterpret_cast<const char*>(h.data()) + offset, length};
}

Error invalidHeader() { return failure("runtime archive: invalid entry header"); }

// An octal number, optionally padded with spaces and ended by a NUL or a space.
std::optional<std::uint64_t> octal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::uint64_t value = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '7'; ++i) {
    // A larger value would lose its top bits in the shift by three.
    if (value > (UINT64_MAX >> 3)) return std::nullopt;
    value = (value << 3) | static_cast<std::uint64_t>(text[i] - '0');
    digits = true;
  }
  for (; i < text.size(); ++i)
    if (text[i] != ' ' && text[i] != '\0') return std::nullopt;
  // A blank field is refused rather than read as zero.
  if (!digits) return std::nullopt;
  return value;
}

// The text of a NUL-terminated name field. Bytes after the terminator make the name carry a NUL:
// such a name is refused rather than silently shortened.
std::string nameField(std::string_view raw, bool& hasNul) {
  // "ab" followed by NULs up to the end of the field gives "ab"; a further byte after the first
  // NUL sets hasNul. The flag is not cleared here, so one flag can cover several fields.
  const std::size_t end = raw.find('\0');
  if (end == std::string_view::npos) return std::string(raw);
  if (raw.find_first_not_of('\0', end) != std::string_view::npos) hasNul = true;
  return std::string(raw.substr(0, end));
}

bool checksumMatches(const headerBlock& h) {
  const std::optional<std::uint64_t> stored = octal(field(h, 148, 8));
  if (!stored) return false;
  std::uint64_t unsignedSum = 0;
  std::int64_t signedSum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    // The sum is defined with the checksum field itself counted as eight spaces.
    const bool inField = i >= 148 && i < 156;
    const unsigned char u = inField ? ' ' : static_cast<unsigned char>(h[i]);
    unsignedSum += u;
    // The two sums differ from byte 0x80 on: 0xC3 adds 195 to the first and -61 to the second.
    signedSum += static_cast<signed char>(u);
  }
  // Some writers summed signed bytes; both forms are accepted, as tar readers do.
  return *stored == unsignedSum || static_cast<std::int64_t>(*stored) == signedSum;
}

Result<tarEntry> parseHeader(const headerBlock& h) {
  if (!checksumMatches(h)) return failure("runtime archive: bad header checksum");
  tarEntry entry;
  bool hasNul = false;
  entry.Name = nameField(field(h, 0, 100), hasNul);
  // POSIX ustar keeps the beginning of a long name in the prefix field; other formats use those
  // bytes for something else.
  if (field(h, 257, 6) == std::string_view("ustar\0", 6)) {
    const std::string prefix = nameField(field(h, 345, 155), hasNul);
    if (!prefix.empty()) entry.Name = prefix + "/" + entry.Name;
  }
  // The NUL put back here makes localComponents refuse the name, so the entry fails as an unsafe
  // path.
  if (hasNul) entry.Name.push_back('\0');
  entry.Type = static_cast<char>(h[156]);
  const std::optional<std::uint64_t> mode = octal(field(h, 100, 8));
  const std::optional<std::uint64_t> size = octal(field(h, 124, 12));
  if (!mode || !size) return invalidHeader();
  entry.Mode = static_cast<std::uint32_t>(*mode);
  entry.Size = *size;
  return entry;
}

bool isEndBlock(const headerBlock& h) {
  return std::all_of(h.begin(), h.end(), [](std::byte b) { return b == std::byte{0}; });
}

// A size of 1000 leaves 488 bytes in its last block and needs 24 more. The outer remainder turns
// 512 into 0 for sizes that already fill their blocks, such as 1024 or 0.
std::uint64_t padding(std::uint64_t size) { return (kBlock - size % kBlock) % kBlock; }

// Copies in steps of at most the buffer's size: 2.5 MiB take two steps of 1 MiB and one of half
// that. A size of 0 reads nothing, and the padding is left to the caller.
Result<> copyContent(gzipStream& in, const descriptor& out, std::uint64_t size, std::vector<std::byte>& buffer,
                     const std::string& path) {
  while (size > 0) {
    const std::size_t step = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
    TRY(in.readExactly(std::span(buffer).first(step)));
    TRY(writeAll(out.get(), {reinterpret_cast<const char*>(buffer.data()), step}, path));
    size -= step;
  }
  return {};
}

}  // namespace

Result<> unpackRuntime(std::span<const std::byte> archive, const std::filesystem::path& folder,
                       const std::function<Result<>()>& keepGoing) {
  targetFolder target = TRY(targetFolder::open(folder));
  gzipStream in(archive);
  std::vector<std::byte> buffer(kCopyBlock);
  headerBlock header;
  while (true) {
    // Asked once before each entry, so a request to stop takes effect between files and not in the
    // middle of one.
    if (keepGoing) TRY(keepGoing());
    TRY(in.readExactly(header));
    // Tested before parsing, because an all-zero block has no digits in its checksum field and
    // would be reported as damaged.
    if (isEndBlock(header)) break;
    const tarEntry entry = TRY(parseHeader(header));
    const std::optional<std::vector<std::string>> parts = localComponents(entry.Name);
    if (!parts) return failure(kUnsafeRuntimePath);
    if (entry.Type == '5') {
      TRY(target.makeFolders(*parts));
      TRY(in.skip(entry.Size + padding(entry.Size)));
      continue;
    }
    // Links and other special entries end the unpacking instead of being skipped.
    if (entry.Type != '0' && entry.Type != '\0') return failure(kUnsupportedRuntimeEntry);
    // A file needs a name of its own; "." or "a/.." would name the folder itself.
    if (parts->empty()) return failure(kUnsafeRuntimePath);
    const std::string path = target.describe(*parts);
    // Keeps the owner's bits alone: 0755 becomes 0700 and 0644 becomes 0600.
    descriptor file = TRY(target.createFile(*parts, static_cast<mode_t>(entry.Mode & 0700)));
    TRY(copyContent(in, file, entry.Size, buffer, path));
    // Closed explicitly so that an error reported at closing fails the unpacking.
    TRY(file.close(path));
    TRY(in.skip(padding(entry.Size)));
  }
  // A failure in the rest of the stream still fails the whole call, although the files are written
  // by then.
  return in.drain();
}

}  // namespace custodex::launcher
