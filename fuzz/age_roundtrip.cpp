// Where the age writer and the passphrase reader meet: the input, repeated as its first byte says so
// that files of several 64 KiB chunks come about, is encrypted under a fixed passphrase in pieces of
// a size the second byte chooses, then opened with the passphrase and read in pieces of another size:
// the bytes read must be the bytes written. The stanza is made once, at a low work factor, and the
// scrypt memo spares the key derivation on every later read, so the stanza is still opened and the
// header MAC still checked each time.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/io.hpp"
#include "formats/age/age.hpp"
#include "formats/age/scrypt_stanza.hpp"

namespace {

using namespace custodex;

constexpr std::string_view kPassphrase = "fuzz heslo";
constexpr age::fileKey kKey = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
constexpr unsigned kWorkFactor = 10;
constexpr std::array<std::size_t, 6> kPieces{65536, 65535, 4096, 512, 17, 1};

age::scryptMemo& memo() {
  static age::scryptMemo m;
  return m;
}

const age::stanza& fixedStanza() {
  static const age::stanza s = [] {
    Result<age::stanza> made = age::scryptStanza(kKey, kPassphrase, kWorkFactor, &memo());
    if (!made) __builtin_trap();
    return *made;
  }();
  return s;
}

Bytes encrypt(ByteView plain, std::size_t piece) {
  MemoryWriter out;
  Result<age::encryptor> enc = age::encryptor::openWithStanzas(out, kKey, std::span(&fixedStanza(), 1));
  if (!enc) __builtin_trap();
  for (std::size_t at = 0; at < plain.size(); at += piece)
    if (!enc->write(plain.subspan(at, std::min(piece, plain.size() - at)))) __builtin_trap();
  if (!enc->close()) __builtin_trap();  // writing to memory cannot fail
  return std::move(out.data);
}

Bytes decrypt(ByteView file, std::size_t piece) {
  MemoryReader in(file);
  Result<age::decryptor> dec = age::decryptor::open(in, kPassphrase, &memo());
  if (!dec) __builtin_trap();
  Bytes plain;
  std::vector<std::uint8_t> buffer(piece);
  for (;;) {
    Result<std::size_t> n = dec->read(buffer);
    if (!n) __builtin_trap();
    if (*n == 0) return plain;
    plain.insert(plain.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t copies = 1 + data[0];
  const std::size_t writePiece = kPieces[data[1] % kPieces.size()];
  const std::size_t readPiece = kPieces[data[1] / kPieces.size() % kPieces.size()];
  const ByteView unit(data + 2, size - 2);
  Bytes plain;
  for (std::size_t i = 0; i < copies && !unit.empty(); ++i) plain.insert(plain.end(), unit.begin(), unit.end());
  if (decrypt(encrypt(plain, writePiece), readPiece) != plain) __builtin_trap();
  return 0;
}
