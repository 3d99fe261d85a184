// Helpers shared by the age tests: temporary folders, whole files, cheap encryption and reading a
// decryptor to its end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "base/bytes.hpp"
#include "base/io.hpp"
#include "formats/age/age.hpp"
#include "formats/age/scrypt_stanza.hpp"
#include "testing/temp_folder.hpp"

namespace custodex::age::testkit {

// A fresh folder below the system's temporary folder, removed with everything in it.
class tempDir {
 public:
  tempDir() : path_(custodex::testing::makeTempFolder("custodex-age-")) {}
  ~tempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  tempDir(const tempDir&) = delete;
  tempDir& operator=(const tempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / custodex::testing::utf8Name(name); }

 private:
  std::filesystem::path path_;
};

inline Bytes readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void writeFile(const std::filesystem::path& path, ByteView bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// Bytes that differ from position to position, so that moved or lost pieces show.
inline Bytes pattern(std::size_t size) {
  Bytes out(size);
  std::uint32_t x = 2463534242u;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return out;
}

// Our own format with a cheap work factor, so that tests do not spend a second per file. Two digits,
// like the product's 18, so the header has the same 150 bytes.
inline constexpr unsigned kCheapWorkFactor = 10;

inline Result<Bytes> encryptCheaply(ByteView plain, std::string_view passphrase, const fileKey* knownKey = nullptr,
                                    std::size_t writePiece = 1 << 20) {
  fileKey key{};
  if (knownKey != nullptr)
    key = *knownKey;
  else
    TRY(crypto::randomBytes(key));
  const stanza s = TRY(scryptStanza(key, passphrase, kCheapWorkFactor));
  MemoryWriter out;
  auto enc = TRY(encryptor::openWithStanzas(out, key, std::span(&s, 1)));
  for (std::size_t at = 0; at < plain.size(); at += writePiece)
    TRY(enc.write(plain.subspan(at, std::min(writePiece, plain.size() - at))));
  TRY(enc.close());
  return std::move(out.data);
}

// What a decryptor gave before it stopped, and why it stopped (none: at the regular end).
struct readOutcome {
  Bytes Plain;
  std::optional<Error> Failure;
};

inline readOutcome readToEnd(Reader& reader, std::size_t readSize = 1 << 20) {
  readOutcome outcome;
  Bytes buffer(readSize);
  while (true) {
    auto n = reader.read(buffer);
    if (!n) {
      outcome.Failure = n.error();
      return outcome;
    }
    if (*n == 0) return outcome;
    outcome.Plain.insert(outcome.Plain.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

// The size of an encrypted file with our 150-byte header and a payload of plainSize bytes.
inline std::size_t expectedSize(std::size_t plainSize) {
  const std::size_t chunks = plainSize == 0 ? 1 : (plainSize + kChunkSize - 1) / kChunkSize;
  return 150 + 16 + plainSize + 16 * chunks;
}

}  // namespace custodex::age::testkit
