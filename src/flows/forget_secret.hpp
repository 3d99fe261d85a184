// Passwords live in the flows only while they are needed; afterwards their bytes are overwritten,
// not merely released to the allocator.
#pragma once

#include <string>

namespace custodex {

inline void forgetSecret(std::string& secret) {
  volatile char* bytes = secret.data();
  for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
  secret.clear();
  secret.shrink_to_fit();
}

}  // namespace custodex
