// age v1 files encrypted under one passphrase (an scrypt stanza): a streaming encryptor in front of
// a Writer and a streaming decryptor over a Reader. Plain (binary) age only; armored files are refused.
#pragma once

#include <span>
#include <string_view>

#include "base/error.hpp"
#include "base/io.hpp"
#include "base/result.hpp"
#include "formats/age/header.hpp"
#include "formats/age/payload.hpp"
#include "formats/age/scrypt_stanza.hpp"

namespace custodex {

// Stands for every file that cannot be opened for decryption: a wrong passphrase, a damaged or
// foreign header, a work factor above the limit. Opening failures wrap it and read as its text, ": "
// and the reason. A damaged payload is not one of them: it fails later, while reading.
inline const Error errWrongPassword{
    "Zadané heslo nie je správne alebo archív nie je možné dešifrovať. Ani spoločnosť NORVEX, s.r.o., "
    "ani program CUSTODEX neuchovávajú vaše heslo a nedokážu ho obnoviť. Bez správneho hesla nie je "
    "možné dešifrovať údaje"};

}  // namespace custodex

namespace custodex::age {

// Work factor of the files we write (scrypt cost 2^18, about a second), and the largest we read.
inline constexpr unsigned kWorkFactor = 18;
inline constexpr unsigned kMaxWorkFactor = 20;

// Both keep a reference to the stream they are stacked on, which must outlive them.
class encryptor final : public Writer {
 public:
  // Writes the header (one scrypt stanza at kWorkFactor, 150 bytes) and the payload nonce to out.
  // An empty passphrase fails with "passphrase can't be empty". A memo keeps the derived key for a
  // read-back (scrypt_stanza.hpp).
  static Result<encryptor> open(Writer& out, std::string_view passphrase, scryptMemo* memo = nullptr);
  // The same for stanzas made by the caller, which must wrap key.
  static Result<encryptor> openWithStanzas(Writer& out, const fileKey& key, std::span<const stanza> stanzas);

  Result<> write(ByteView bytes) override { return payload_.write(bytes); }
  // Writes the final chunk. Without it the file is incomplete and will not decrypt.
  Result<> close() { return payload_.close(); }

 private:
  explicit encryptor(payloadWriter payload) : payload_(std::move(payload)) {}
  payloadWriter payload_;
};

class decryptor final : public Reader {
 public:
  // Reads the header and the payload nonce from in. An empty passphrase fails with "passphrase can't
  // be empty"; a file that cannot be opened fails with an error that wraps errWrongPassword; read
  // errors of in are returned as they are. A memo that remembers the key for this file's stanza
  // spares the derivation.
  static Result<decryptor> open(Reader& in, std::string_view passphrase, scryptMemo* memo = nullptr);
  // The same with the file key already known: the stanzas are not used, the header MAC is checked.
  static Result<decryptor> openWithFileKey(Reader& in, const fileKey& key);

  // The plaintext, which is authentic up to every byte returned. A damaged, truncated or extended
  // payload fails here, after the plaintext authenticated before the damage.
  Result<std::size_t> read(MutableByteView buffer) override { return payload_.read(buffer); }

 private:
  explicit decryptor(payloadReader payload) : payload_(std::move(payload)) {}
  static Result<decryptor> start(bufferedInput input, const header& h, const fileKey& key);
  payloadReader payload_;
};

}  // namespace custodex::age
