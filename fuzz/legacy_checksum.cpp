// The ".sha256" side file of an older single archive, on arbitrary bytes: the input is the side file
// beside a small archive. Its check must never accept a digest other than the archive's own, and when
// it accepts, the archive must be back at its start for the decryption that follows.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/bytes.hpp"
#include "base/context.hpp"
#include "base/io.hpp"
#include "formats/crypto/crypto.hpp"
#include "platform/paths.hpp"
#include "restore/legacy_checksum.hpp"
#include "scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace custodex;

constexpr std::string_view kArchive = "archive bytes\n";

const fs::path& archivePath() {
  static const fs::path path = [] {
    fs::path p = fuzz::workFolder() / "zaloha 2024.tar.age";
    fuzz::writeFile(p, reinterpret_cast<const std::uint8_t*>(kArchive.data()), kArchive.size());
    return p;
  }();
  return path;
}

bool sameHexIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& archive = archivePath();
  static const std::string digest = [] {
    crypto::Sha256 sha;
    sha.update(asBytes(kArchive));
    const crypto::Digest d = sha.finish();
    return hexEncode(d);
  }();
  fs::path side = archive;
  side += ".sha256";
  fuzz::writeFile(side, data, size);

  Result<fileHandle> file = openRead(archive);
  if (!file) __builtin_trap();
  const Result<bool> checked = verifyExternalChecksum(Context(), *file, archive, {});
  if (!checked || !*checked) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!sameHexIgnoringCase(text.substr(0, digest.size()), digest)) __builtin_trap();
  std::array<std::uint8_t, kArchive.size() + 1> back{};
  const Result<std::size_t> n = readFull(*file, back);
  if (!n || std::string_view(reinterpret_cast<const char*>(back.data()), *n) != kArchive) __builtin_trap();
  return 0;
}
