// The passphrase recipient of age: the file key sealed under a key that scrypt derives from the
// passphrase and a fresh salt. The work factor (log2 of the scrypt cost) is written in the stanza.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "base/result.hpp"
#include "formats/age/header.hpp"
#include "formats/crypto/crypto.hpp"

namespace custodex::age {

// The key scrypt derived for the last stanza made or opened through it. A file read back right after
// it was written then opens with the key derived to write it (same passphrase, salt and work factor)
// instead of a second derivation of about a second; the stanza is still opened and the header MAC
// still checked with it. The key is wiped when the memo goes.
class scryptMemo {
 public:
  scryptMemo() = default;
  scryptMemo(const scryptMemo&) = delete;
  scryptMemo& operator=(const scryptMemo&) = delete;
  ~scryptMemo();

  // The key derived for exactly these inputs, if it is the one remembered.
  std::optional<crypto::Key> find(std::string_view passphrase, ByteView salt, unsigned workFactor) const;
  void remember(std::string_view passphrase, ByteView salt, unsigned workFactor, const crypto::Key& key);

 private:
  // What the key was derived from; the passphrase only as its digest.
  crypto::Digest passphraseDigest_{};
  Bytes salt_;
  unsigned workFactor_ = 0;
  crypto::Key key_{};
  bool filled_ = false;
};

// Wraps the file key for the passphrase with scrypt cost 2^workFactor. With a memo, the derived key
// is remembered there.
Result<stanza> scryptStanza(const fileKey& key, std::string_view passphrase, unsigned workFactor,
                            scryptMemo* memo = nullptr);

// The file key from the header's stanzas. The header must hold exactly one scrypt stanza; a work
// factor above maxWorkFactor is refused before any key derivation, so that a hostile file cannot make
// us spend gigabytes and minutes. A passphrase that does not unwrap the key fails with "incorrect
// passphrase".
// With a memo, a key it remembers for the same passphrase, salt and work factor is used instead of
// deriving it again.
Result<fileKey> unwrapScrypt(std::span<const stanza> stanzas, std::string_view passphrase, unsigned maxWorkFactor,
                             scryptMemo* memo = nullptr);

}  // namespace custodex::age
