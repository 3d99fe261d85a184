// The key and label that authenticate checkpoints. Both are fixed when the program is built (CMake
// cache values), so that only builds sharing them accept each other's unfinished creations.
#pragma once

#include "base/bytes.hpp"
#include "formats/crypto/crypto.hpp"

namespace custodex {

// The 32-byte checkpoint key of this build.
const crypto::Key& checkpointKey();

// The checkpoint label of this build: its ASCII text followed by one zero byte.
ByteView checkpointLabel();

}  // namespace custodex
