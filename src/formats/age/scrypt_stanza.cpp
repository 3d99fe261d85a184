/*
 * Turns a passphrase into the key that seals an age file key, and writes or reads the stanza
 * carrying the result. Writing and reading share one derivation helper, so both sides agree on
 * label, salt and cost. An optional memo sits in front of that helper: a matching entry skips
 * scrypt, and a fresh derivation replaces the entry. Reading checks the stanza's whole form and
 * its cost before deriving anything.
 */
#include "formats/age/scrypt_stanza.hpp"

#include <algorithm>
#include <string>

#include "base/format.hpp"
#include "formats/age/base64.hpp"

namespace custodex::age {
namespace {

constexpr std::string_view kType = "scrypt";
// Goes in front of the salt as scrypt's salt input; a changed byte here would leave existing
// stanzas unopenable.
constexpr std::string_view kSaltLabel = "age-encryption.org/v1/scrypt";
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kWrappedKeySize = sizeof(fileKey) + crypto::kTagSize;

// The stanza's key is sealed once under its own key, so a nonce of zeros is safe.
constexpr crypto::Nonce kZeroNonce{};

Result<crypto::ChaCha20Poly1305> wrapCipher(std::string_view passphrase, ByteView salt, unsigned workFactor,
                                            scryptMemo* memo) {
  if (memo != nullptr) {
    if (std::optional<crypto::Key> known = memo->find(passphrase, salt, workFactor)) {
      crypto::ChaCha20Poly1305 cipher(*known);
      // The memo hands out a copy of its key, so this wipe leaves the remembered one intact.
      crypto::wipe(*known);
      return cipher;
    }
  }
  Bytes labelled(kSaltLabel.begin(), kSaltLabel.end());
  labelled.insert(labelled.end(), salt.begin(), salt.end());
  // Memory use is about 128 * r * 2^workFactor bytes: with r = 8, a work factor of 18 takes 256
  // MiB.
  Bytes derived = TRY(crypto::scrypt(asBytes(passphrase), labelled, workFactor, 8, 1, 32));
  crypto::Key key{};
  std::copy_n(derived.begin(), key.size(), key.begin());
  crypto::wipe(derived);
  // Runs before the key has opened anything, so a wrong passphrase is remembered too; its digest
  // keeps it from matching another one.
  if (memo != nullptr) memo->remember(passphrase, salt, workFactor, key);
  crypto::ChaCha20Poly1305 cipher(key);
  crypto::wipe(key);
  return cipher;
}

// "^[1-9][0-9]*$", as a number; none when it is not one or too long to be a sane work factor.
std::optional<unsigned> parseWorkFactor(std::string_view text) {
  if (text.empty() || text[0] < '1' || text[0] > '9') return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  // "1234567" becomes 999999, which the caller reports as over the limit instead of malformed, and
  // stoul never sees a number that could overflow.
  if (text.size() > 6) return 999999;  // any such value is far above every limit
  return static_cast<unsigned>(std::stoul(std::string(text)));
}

Error invalidStanza() { return Error("hlavička age: neplatný záznam scrypt"); }

}  // namespace

scryptMemo::~scryptMemo() { crypto::wipe(key_); }

std::optional<crypto::Key> scryptMemo::find(std::string_view passphrase, ByteView salt, unsigned workFactor) const {
  // The passphrase is hashed only once the cheaper fields match.
  if (!filled_ || workFactor != workFactor_ || !std::ranges::equal(salt, salt_)) return std::nullopt;
  if (crypto::sha256(asBytes(passphrase)) != passphraseDigest_) return std::nullopt;
  return key_;
}

void scryptMemo::remember(std::string_view passphrase, ByteView salt, unsigned workFactor, const crypto::Key& key) {
  passphraseDigest_ = crypto::sha256(asBytes(passphrase));
  salt_.assign(salt.begin(), salt.end());
  workFactor_ = workFactor;
  key_ = key;
  filled_ = true;
}

Result<stanza> scryptStanza(const fileKey& key, std::string_view passphrase, unsigned workFactor, scryptMemo* memo) {
  std::array<std::uint8_t, kSaltSize> salt{};
  TRY(crypto::randomBytes(salt));
  auto cipher = TRY(wrapCipher(passphrase, salt, workFactor, memo));
  stanza s;
  // unwrapScrypt reads these by position: type, salt, work factor.
  s.Args = {std::string(kType), base64Encode(salt), std::to_string(workFactor)};
  s.Body.resize(kWrappedKeySize);
  TRY(cipher.seal(kZeroNonce, key, {}, s.Body));
  return s;
}

Result<fileKey> unwrapScrypt(std::span<const stanza> stanzas, std::string_view passphrase, unsigned maxWorkFactor,
                             scryptMemo* memo) {
  const auto isScrypt = [](const stanza& s) { return s.Args.front() == kType; };
  const auto found = std::find_if(stanzas.begin(), stanzas.end(), isScrypt);
  if (found == stanzas.end())
    return errorf("súbor nie je zašifrovaný heslom: typ príjemcu %q nie je podporovaný",
                  stanzas.empty() ? std::string() : stanzas.front().Args.front());
  // A passphrase must be the only way into the file, or whoever knows it could not trust what it
  // decrypts.
  if (stanzas.size() != 1) return Error("hlavička age: záznam scrypt musí byť jediným záznamom príjemcu");

  const stanza& s = *found;
  if (s.Args.size() != 3) return invalidStanza();
  const auto salt = base64Decode(s.Args[1]);
  if (!salt || salt->size() != kSaltSize) return invalidStanza();
  const auto workFactor = parseWorkFactor(s.Args[2]);
  if (!workFactor) return invalidStanza();
  if (*workFactor > maxWorkFactor)
    return errorf("hlavička age: pracovný faktor scrypt %s prekračuje limit %d", s.Args[2], maxWorkFactor);
  // Caught here, a body of the wrong length costs no derivation and is not mistaken for a wrong
  // passphrase.
  if (s.Body.size() != kWrappedKeySize) return invalidStanza();

  auto cipher = TRY(wrapCipher(passphrase, *salt, *workFactor, memo));
  fileKey key{};
  // An altered salt or body fails the tag just as a wrong passphrase does, and gets the same
  // message.
  if (!cipher.open(kZeroNonce, s.Body, {}, key)) return Error("nesprávne heslo");
  return key;
}

}  // namespace custodex::age
