// Strict JSON into every metadata record read back from a disc or a work folder; the first byte
// chooses the record, the rest is the data. A record that decodes goes on through its own checks,
// and through our two writing forms: each must read back to the same value and write out to the
// same text again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "create/checkpoint.hpp"
#include "formats/json/record.hpp"
#include "formats/json/strict.hpp"
#include "media/reference_records.hpp"
#include "media/reference_rules.hpp"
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

// Decodes the text as R; an accepted record is checked by `check` and written in both forms.
template <class R, class Check>
void fuzzRecord(std::string_view text, Check check) {
  R record{};
  if (!jsonStrict(text, record)) return;
  check(record);
  readBack<R>(compactJSON(record), record, &compactJSON<R>);
  readBack<R>(indentedJSON(record), record, &indentedJSON<R>);
}

constexpr auto kNoCheck = [](const auto&) {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      fuzzRecord<packageManifest>(text, kNoCheck);
      break;
    case 1:
      fuzzRecord<jobManifest>(text, [](const jobManifest& job) { (void)validateJob(job); });
      break;
    case 2:
      fuzzRecord<mediumIdentity>(text, kNoCheck);
      break;
    case 3:
      fuzzRecord<prewriteReference>(text, [](const prewriteReference& r) { (void)validateReference(r); });
      break;
    case 4:
      fuzzRecord<creationCheckpoint>(text, kNoCheck);
      break;
    case 5:
      fuzzRecord<verificationResult>(text, kNoCheck);
      break;
  }
  return 0;
}
