// Where the record writer and the strict reader meet: the first byte chooses the record (as in
// json_records), the rest is decoded strictly; a record that decodes is written in both forms, and
// each must read back to the same value and write again to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "create/checkpoint.hpp"
#include "formats/json/record.hpp"
#include "formats/json/strict.hpp"
#include "media/reference_records.hpp"
#include "package/job_manifest.hpp"
#include "package/package_manifest.hpp"
#include "verify/verification_protocol.hpp"

namespace {

using namespace custodex;

template <class R>
void readBack(const std::string& written, const R& original, std::string (*write)(const R&)) {
  R back{};
  if (!jsonStrict(written, back)) __builtin_trap();  // our own output must read back
  if (!(back == original)) __builtin_trap();
  if (write(back) != written) __builtin_trap();
}

template <class R>
void roundTrip(std::string_view text) {
  R record{};
  if (!jsonStrict(text, record)) return;
  readBack<R>(compactJSON(record), record, &compactJSON<R>);
  readBack<R>(indentedJSON(record), record, &indentedJSON<R>);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      roundTrip<packageManifest>(text);
      break;
    case 1:
      roundTrip<jobManifest>(text);
      break;
    case 2:
      roundTrip<mediumIdentity>(text);
      break;
    case 3:
      roundTrip<prewriteReference>(text);
      break;
    case 4:
      roundTrip<creationCheckpoint>(text);
      break;
    case 5:
      roundTrip<verificationResult>(text);
      break;
  }
  return 0;
}
