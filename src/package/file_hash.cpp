/*
 * Hashes a regular file block by block and returns the digest text with the number of bytes
 * actually read, which may differ from the size measured at the start.
 */
#include "package/file_hash.hpp"

#include "base/bytes.hpp"
#include "base/operation_reader.hpp"
#include "formats/crypto/crypto.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

constexpr std::size_t kReadBlock = 1 << 20;

}  // namespace

Result<fileDigest> hashFileContext(const Context& ctx, const std::filesystem::path& path,
                                   const progressFunc& progress) {
  fileHandle file = TRY(openRead(path));
  const fileInfo info = TRY(file.info());
  // Asked of the open handle, so the answer concerns the very file being read.
  if (!info.isRegular()) return Error("Očakáva sa bežný súbor");

  fileDigest result;
  std::function<void(std::int64_t)> onRead;
  if (progress) {
    onRead = [&](std::int64_t n) {
      // result.Bytes grows only after a read returns, so n is added here: 3 MiB counted plus 1 MiB
      // gives 4 MiB.
      progress(progressEvent{.Activity = "Overujem kontrolný súčet", .Done = result.Bytes + n, .Total = info.Size});
    };
  }
  operationReader reader(ctx, file, std::move(onRead));
  crypto::Sha256 digest;
  Bytes buffer(kReadBlock);
  for (;;) {
    const std::size_t n = TRY(reader.read(buffer));
    if (n == 0) break;
    digest.update(ByteView(buffer).first(n));
    result.Bytes += static_cast<std::int64_t>(n);
  }
  result.Sha256 = hexEncode(digest.finish());
  return result;
}

}  // namespace custodex
