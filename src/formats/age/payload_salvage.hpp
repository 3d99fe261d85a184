// What survives of a damaged age file. Its header and payload nonce (the first bytes) give the payload
// key; after them every 64 KiB chunk is sealed on its own under a nonce made of its number, so every
// chunk whose bytes survive decrypts even when the ones before it do not. With one or two copies of
// the same file (one per set), each damaged in its own places, a chunk is taken from whichever copy
// holds it whole, or joined from both; a chunk that no copy holds whole still gives its readable
// bytes through the keystream alone, unauthenticated, for a file's own digest to prove or refuse.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/bytes.hpp"
#include "base/context.hpp"
#include "base/error.hpp"
#include "base/io.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "formats/age/scrypt_stanza.hpp"
#include "package/medium_copy.hpp"
#include "platform/file.hpp"

namespace custodex::age {

// No copy (nor the spare copy) holds the header and payload nonce whole: nothing can be decrypted,
// whatever the passphrase. Kept apart from errWrongPassword, which stands for a header that is there
// and does not open.
inline const Error errDamagedHeader{"Hlavička šifrovania balíka je poškodená"};

// A damaged age file's copy: read at offsets through File, holes (zeros in the copy) where the bytes
// are unknown. Size is the file's listed size; every copy of one file has the same.
struct damagedCopy {
  fileHandle* File = nullptr;  // reads at offsets (readAt), which is not const
  std::int64_t Size = 0;
  const byteRanges* Holes = nullptr;  // none: the copy is whole
};

struct salvagedPlaintext {
  std::int64_t Size = 0;       // the plaintext's size, from the file size and the chunk layout
  byteRanges Lost;             // plaintext no copy holds (zeros in the output)
  byteRanges Unauthenticated;  // plaintext decrypted without a valid tag: usable only where a
                               // file's SHA-256 proves it
};

// Decrypts, chunk by chunk, what survives of the copies of one age file into out (written from the
// start, sequentially; zeros where Lost). The header and payload nonce come from the first copy that
// holds them whole and opens with the passphrase; headerCopy (a spare copy of those first bytes kept
// elsewhere) is tried last. A chunk comes from the first copy that holds it whole and authenticates,
// else from both copies joined where each has bytes (authenticated when that is whole and its tag
// holds), else its readable bytes are decrypted without the tag (Unauthenticated), taken from a copy
// without holes there first. Bytes that no copy holds are Lost.
// Errors: errDamagedHeader when no source holds the header whole; an error wrapping errWrongPassword
// (as when opening a decryptor) when a whole header does not open with the passphrase; the copies'
// read errors and out's write errors as they are; the context's cancellation. Progress reports the
// file bytes done after every block of chunks.
Result<salvagedPlaintext> salvagePayload(const Context& ctx, std::span<const damagedCopy> copies,
                                         std::string_view passphrase, scryptMemo* memo,
                                         std::optional<ByteView> headerCopy, Writer& out, const progressFunc& progress);

}  // namespace custodex::age
