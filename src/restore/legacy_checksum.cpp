/*
 * Checks an archive against an optional SHA-256 record stored beside it. The record is read and
 * parsed in full before the archive is hashed, so a malformed one fails without a pass over a
 * large file. A missing record gives false and a matching digest gives true, while a malformed
 * record, a mismatch or a failed read is an error. The archive comes in as an open handle, which
 * hashing reads to its end and which is rewound after a match.
 */
#include "restore/legacy_checksum.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/format.hpp"
#include "base/operation_reader.hpp"
#include "formats/crypto/crypto.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

constexpr std::int64_t kSideFileLimit = 4'096;
constexpr std::size_t kDigestTextLength = 64;
constexpr std::size_t kReadBlock = std::size_t{1} << 20;
constexpr std::string_view kHashing = "Overujem šifrovaný archív";

const char* const kNotRegular = "Chybný vonkajší súčet: .sha256 musí byť bežný súbor";
const char* const kBadFile = "Chybný vonkajší súčet: neplatný súbor .sha256";
const char* const kBadLine = "Chybný záznam .sha256: očakávam jeden SHA-256, dve medzery a názov archívu";
const char* const kBadDigest = "Chybný záznam .sha256: neplatný SHA-256";
const char* const kMismatch = "Vonkajší SHA-256 nesúhlasí. Archív je poškodený alebo súbor .sha256 patrí inému archívu";

// The side file's text, or none when it is missing (also when it vanished between the look and the
// open: a side file is optional, and its absence is reported as such).
Result<std::optional<std::string>> readSideFile(const std::filesystem::path& path) {
  // Looking at the path first refuses anything but a regular file before it is opened.
  const Result<fileInfo> seen = lstatPath(path);
  if (!seen) {
    if (isNotExist(seen.error())) return std::nullopt;
    return std::unexpected(seen.error());
  }
  if (!seen->isRegular()) return Error(kNotRegular);

  Result<fileHandle> opened = openRead(path);
  if (!opened) {
    if (isNotExist(opened.error())) return std::nullopt;
    return std::unexpected(opened.error());
  }
  fileHandle& file = *opened;
  // Asked again of the open handle, since the path may name another file by now.
  const fileInfo info = TRY(file.info());
  if (!info.isRegular() || info.Size > kSideFileLimit) return Error(kBadFile);
  // One byte beyond the limit shows a file that grew after it was looked at.
  std::string text(kSideFileLimit + 1, '\0');
  const std::size_t n = TRY(readFull(file, MutableByteView(reinterpret_cast<std::uint8_t*>(text.data()), text.size())));
  TRY(file.close());
  if (n > static_cast<std::size_t>(kSideFileLimit)) return Error(kBadFile);
  text.resize(n);
  return text;
}

// The digest that the line gives for the archive named fileName.
Result<Bytes> parseSideLine(std::string_view line, std::string_view fileName) {
  if (line.ends_with("\r\n"))
    line.remove_suffix(2);
  else if (line.ends_with('\n'))
    line.remove_suffix(1);
  // The length test comes first because substr throws when its start lies past the end. With 64
  // digits and two spaces the name starts at offset 66, so a line of 66 characters or fewer has no
  // name. The last test also refuses a line break inside the name itself.
  if (line.size() <= kDigestTextLength + 2 || line.substr(kDigestTextLength, 2) != "  " ||
      line.substr(kDigestTextLength + 2) != fileName || line.find_first_of("\r\n") != std::string_view::npos)
    return Error(kBadLine);
  // 64 hex digits decode to 32 bytes, the size of a SHA-256 digest.
  std::optional<Bytes> digest = hexDecode(line.substr(0, kDigestTextLength));
  if (!digest || digest->size() != crypto::Digest().size()) return Error(kBadDigest);
  return std::move(*digest);
}

Result<crypto::Digest> hashArchive(const Context& ctx, fileHandle& archive, const progressFunc& progress) {
  const std::int64_t size = TRY(archive.size());
  // The digest covers the whole file, wherever the caller left the position.
  TRY(archive.seek(0));
  std::int64_t done = 0;
  operationReader in(ctx, archive, [&](std::int64_t n) {
    done += n;
    reportProgress(progress, {.Activity = std::string(kHashing), .Path = {}, .Done = done, .Total = size});
  });
  Bytes buffer(kReadBlock);
  crypto::Sha256 sha;
  for (;;) {
    const std::size_t n = TRY(in.read(buffer));
    if (n == 0) return sha.finish();
    sha.update(ByteView(buffer).first(n));
  }
}

}  // namespace

Result<bool> verifyExternalChecksum(const Context& ctx, fileHandle& archive, const std::filesystem::path& archivePath,
                                    const progressFunc& progress) {
  // Appended to the full name, so "a.age" gives "a.age.sha256" and keeps its own extension.
  std::filesystem::path sidePath = archivePath;
  sidePath += ".sha256";
  const std::optional<std::string> text = TRY(readSideFile(sidePath));
  if (!text) return false;
  const Bytes expected = TRY(parseSideLine(*text, pathText(archivePath.filename())));
  const crypto::Digest actual = TRY(hashArchive(ctx, archive, progress));
  if (!crypto::constantTimeEqual(expected, actual)) return Error(kMismatch);
  TRY(archive.seek(0));
  return true;
}

}  // namespace custodex
