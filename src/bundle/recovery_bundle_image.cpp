// The bundle of a distributable build: the ZIP archive that custodex_embed_recovery_bundle() placed
// into the program's read-only data. Linked into that one program, this definition takes the place
// of the media library's, which answers that there is no bundle (it sits alone in its unit, so the
// linker never pulls it in beside this one).
#include <cstdint>

#include "media/embedded_programs.hpp"

extern "C" const std::uint8_t custodex_recovery_bundle_begin[];
extern "C" const std::uint8_t custodex_recovery_bundle_end[];

namespace custodex {

Result<std::unique_ptr<zipSource>> builtInBundle() {
  const ByteView bytes(custodex_recovery_bundle_begin,
                       static_cast<std::size_t>(custodex_recovery_bundle_end - custodex_recovery_bundle_begin));
  return std::unique_ptr<zipSource>(std::make_unique<memoryZipSource>(bytes));
}

}  // namespace custodex
