// The age reader over arbitrary bytes, without scrypt. The first byte chooses, by its value modulo 3:
//   0: the header parser on the rest, as a whole file and as the start of a longer one, then the
//      decryptor with a fixed file key over the rest (its header MAC check rejects almost all);
//   1: a valid header for the fixed key followed by the rest as payload (nonce and chunks), so that
//      the STREAM reader sees arbitrary chunk framing, truncation and tags;
//   2: the rest, repeated by the second byte, encrypted under the fixed key by our writer, then cut,
//      flipped or extended where the next bytes say and read back: an untouched file must give the
//      plaintext back, a damaged one must fail rather than give other bytes.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/io.hpp"
#include "formats/age/age.hpp"
#include "formats/age/header.hpp"

namespace {

using namespace custodex;

constexpr age::fileKey kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr std::size_t kPlainLimit = 4 << 20;

std::vector<age::stanza> fixedStanzas() {
  std::vector<age::stanza> stanzas(1);
  stanzas[0].Args = {"X25519", "fuzzfuzzfuzzfuzzfuzzfuzzfuzzfuzzfuzzfuzzfuz"};
  stanzas[0].Body = Bytes(32, 0x5a);
  return stanzas;
}

// The plaintext read, or nothing when reading fails.
std::optional<Bytes> decryptAll(ByteView file) {
  MemoryReader in(file);
  Result<age::decryptor> opened = age::decryptor::openWithFileKey(in, kKey);
  if (!opened) return std::nullopt;
  Bytes plain;
  std::array<std::uint8_t, 4096> buffer{};
  for (;;) {
    Result<std::size_t> got = opened->read(buffer);
    if (!got) return std::nullopt;
    if (*got == 0) return plain;
    plain.insert(plain.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got));
    if (plain.size() > kPlainLimit) return std::nullopt;
  }
}

void roundTrip(ByteView rest) {
  if (rest.size() < 4) return;
  const std::size_t copies = 1 + rest[0];
  const std::uint8_t damage = rest[1];
  const std::size_t where = std::size_t(rest[2]) << 10 | rest[3];
  const ByteView unit = rest.subspan(4);
  Bytes plain;
  for (std::size_t i = 0; i < copies && !unit.empty(); ++i) plain.insert(plain.end(), unit.begin(), unit.end());

  MemoryWriter out;
  const std::vector<age::stanza> stanzas = fixedStanzas();
  Result<age::encryptor> enc = age::encryptor::openWithStanzas(out, kKey, stanzas);
  if (!enc || !enc->write(plain) || !enc->close()) __builtin_trap();  // writing to memory cannot fail
  Bytes file = std::move(out.data);

  bool damaged = true;
  switch (damage % 4) {
    case 0:
      damaged = false;
      break;
    case 1:
      file.resize(where % file.size());
      break;
    case 2:
      file[where % file.size()] ^= static_cast<std::uint8_t>(1 + damage / 4);
      break;
    case 3:
      file.insert(file.end(), unit.begin(),
                  unit.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(unit.size(), 1 + damage / 4)));
      break;
  }
  const std::optional<Bytes> back = decryptAll(file);
  if (!damaged && back != plain) __builtin_trap();          // our own file must read back as written
  if (damaged && back && *back != plain) __builtin_trap();  // damage must never yield other bytes
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteView rest(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      (void)age::parseHeader(rest, true);
      (void)age::parseHeader(rest, false);
      (void)decryptAll(rest);
      break;
    case 1: {
      static const std::string header = [] {
        Result<std::string> h = age::encodeHeader(fixedStanzas(), kKey);
        if (!h) __builtin_trap();  // a well-formed stanza always encodes
        return *h;
      }();
      Bytes file(header.begin(), header.end());
      file.insert(file.end(), rest.begin(), rest.end());
      (void)decryptAll(file);
      break;
    }
    case 2:
      roundTrip(rest);
      break;
  }
  return 0;
}
