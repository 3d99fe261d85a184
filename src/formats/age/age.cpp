/*
 * Stacks the payload cipher on a header, in both directions. When writing, a random file key is
 * wrapped into a stanza, header and nonce go out in one write, and a payload writer keyed from
 * both values takes the rest. When reading, readHeader only peeks, so start finds the header still
 * at the front of the buffer, checks its MAC and consumes it together with the nonce. Read errors
 * of the source pass unwrapped, while a refused header or key goes through cannotOpen.
 */
#include "formats/age/age.hpp"

#include <algorithm>

#include "formats/age/scrypt_stanza.hpp"

namespace custodex::age {
namespace {

constexpr std::size_t kInputCapacity = kChunksPerBlock * kSealedChunkSize;
// Our headers take 150 bytes; the limit only keeps a foreign file from filling memory.
constexpr std::size_t kMaxHeaderSize = 1 << 20;
// peek caps its request at the capacity, so the buffer must hold at least one byte more than the
// limit, or an oversized header would go unnoticed.
static_assert(kMaxHeaderSize < kInputCapacity);

const Error kEmptyPassphrase("passphrase can't be empty");

Error cannotOpen(const Error& reason) {
  return Error::wrapping(errWrongPassword.message() + ": " + reason.message(), {errWrongPassword, reason});
}

struct headerAtStart {
  bufferedInput Input;
  header Header;
};

Result<headerAtStart> readHeader(Reader& in) {
  bufferedInput input(in, kInputCapacity);
  const MutableByteView ahead = TRY(input.peek(kMaxHeaderSize + 1));
  // The extra byte tells a stream that ends within the limit from one that goes on, and so a
  // truncated header from one that is too long.
  const bool whole = input.sourceEnded() && ahead.size() <= kMaxHeaderSize;
  auto h = parseHeader(ByteView(ahead).first(std::min(ahead.size(), kMaxHeaderSize)), whole);
  if (!h) return cannotOpen(h.error());
  return headerAtStart{std::move(input), std::move(*h)};
}

}  // namespace

Result<encryptor> encryptor::open(Writer& out, std::string_view passphrase, scryptMemo* memo) {
  if (passphrase.empty()) return kEmptyPassphrase;
  fileKey key{};
  TRY(crypto::randomBytes(key));
  const stanza s = TRY(scryptStanza(key, passphrase, kWorkFactor, memo));
  return openWithStanzas(out, key, std::span(&s, 1));
}

Result<encryptor> encryptor::openWithStanzas(Writer& out, const fileKey& key, std::span<const stanza> stanzas) {
  const std::string text = TRY(encodeHeader(stanzas, key));
  payloadNonce nonce{};
  TRY(crypto::randomBytes(nonce));
  Bytes start(text.begin(), text.end());
  start.insert(start.end(), nonce.begin(), nonce.end());
  TRY(out.write(start));
  return encryptor(payloadWriter(out, TRY(payloadKey(key, nonce))));
}

Result<decryptor> decryptor::open(Reader& in, std::string_view passphrase, scryptMemo* memo) {
  if (passphrase.empty()) return kEmptyPassphrase;
  auto [input, h] = TRY(readHeader(in));
  auto key = unwrapScrypt(h.Stanzas, passphrase, kMaxWorkFactor, memo);
  if (!key) return cannotOpen(key.error());
  return start(std::move(input), h, *key);
}

Result<decryptor> decryptor::openWithFileKey(Reader& in, const fileKey& key) {
  auto [input, h] = TRY(readHeader(in));
  return start(std::move(input), h, key);
}

Result<decryptor> decryptor::start(bufferedInput input, const header& h, const fileKey& key) {
  payloadNonce nonce{};
  // Even the largest header fits here with its nonce: 1048576 + 16 bytes against a capacity of
  // 1048832.
  const MutableByteView ahead = TRY(input.peek(h.Size + nonce.size()));
  // Checked before the nonce length, so a wrong key shows as a MAC error even in a truncated file.
  if (auto mac = verifyHeaderMac(ByteView(ahead).first(h.MacInputSize), h.Mac, key); !mac)
    return cannotOpen(mac.error());
  if (ahead.size() < h.Size + nonce.size())
    return cannotOpen(Error("hlavička age: chýba úvodný údaj šifrovaného obsahu (nonce) alebo je skrátený"));
  std::copy_n(ahead.begin() + static_cast<std::ptrdiff_t>(h.Size), nonce.size(), nonce.begin());
  input.consume(h.Size + nonce.size());
  return decryptor(payloadReader(std::move(input), TRY(payloadKey(key, nonce))));
}

}  // namespace custodex::age
