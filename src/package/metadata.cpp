#include "package/metadata.hpp"

#include <algorithm>
#include <array>

#include "formats/crypto/crypto.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

constexpr std::size_t kReadBlock = 1 << 20;

Error invalidMetadataFile() { return Error("Neplatný typ alebo veľkosť súboru metadát"); }

bool lowerHexOfLength(std::string_view text, std::size_t bytes) {
  if (text.size() != 2 * bytes) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

Result<Bytes> readBoundedFile(const std::filesystem::path& path, std::int64_t limit) {
  const fileInfo before = TRY(lstatPath(path));
  if (!before.isRegular() || before.Size > limit) return invalidMetadataFile();

  fileHandle file = TRY(openRead(path));
  // Opening follows links: make sure it reached the very file that was examined, not something put
  // in its place since.
  const fileInfo opened = TRY(file.info());
  if (!opened.isRegular() || !sameFile(before, opened)) return invalidMetadataFile();

  // One byte past the limit is enough to tell that the file grew beyond it. The buffer starts at the
  // size the file claims plus that byte and grows only for a file that keeps growing.
  const std::size_t wanted = static_cast<std::size_t>(limit) + 1;
  Bytes data(std::min(wanted, static_cast<std::size_t>(before.Size) + 1));
  std::size_t filled = 0;
  for (;;) {
    if (filled == data.size()) {
      if (filled == wanted) break;
      data.resize(std::min(wanted, filled + kReadBlock));
    }
    const std::size_t n = TRY(file.read(MutableByteView(data).subspan(filled)));
    if (n == 0) break;
    filled += n;
  }
  data.resize(filled);
  if (data.size() > static_cast<std::size_t>(limit)) return Error("Metadáta prekračujú limit");
  return data;
}

bool validDigest(std::string_view text) { return lowerHexOfLength(text, 32); }

bool validID(std::string_view text) { return lowerHexOfLength(text, 16); }

Result<std::string> randomID() {
  std::array<std::uint8_t, 16> bytes{};
  TRY(crypto::randomBytes(bytes));
  return hexEncode(bytes);
}

std::string shaBytes(ByteView data) { return hexEncode(crypto::sha256(data)); }

}  // namespace custodex
