// The text header of an age v1 file: the version line, the recipient stanzas that each wrap the file
// key, and the MAC that binds them to the file key.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "formats/crypto/crypto.hpp"

namespace custodex::age {

inline constexpr std::string_view kVersionLine = "age-encryption.org/v1";

// The key of one file, fresh for every file; the payload key and the header MAC key derive from it.
using fileKey = std::array<std::uint8_t, 16>;

struct stanza {
  std::vector<std::string> Args;  // the first names the recipient type
  Bytes Body;
};

struct header {
  std::vector<stanza> Stanzas;
  crypto::Digest Mac{};
  std::size_t MacInputSize = 0;  // leading header bytes the MAC covers: up to and including "---"
  std::size_t Size = 0;          // the whole header, through the line feed of the MAC line
};

// The header for these stanzas, MAC line included.
Result<std::string> encodeHeader(std::span<const stanza> stanzas, const fileKey& key);

// Parses the header at the start of data, which holds the whole stream when atEnd is true (a header
// cut short is then truncated rather than too long).
Result<header> parseHeader(ByteView data, bool atEnd);

// Fails with "header MAC mismatch" unless the MAC read from the file is the one of macInput under key.
Result<> verifyHeaderMac(ByteView macInput, const crypto::Digest& mac, const fileKey& key);

}  // namespace custodex::age
