// Strict JSON into every metadata record read back from a disc or a work folder; the first byte
// chooses the record, the rest is the data. Records that decode go on through their own checks.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "create/checkpoint.hpp"
#include "formats/json/strict.hpp"
#include "media/reference_records.hpp"
#include "media/reference_rules.hpp"
#include "package/job_manifest.hpp"
#include "package/package_manifest.hpp"
#include "verify/verification_protocol.hpp"

namespace {

using namespace custodex;

template <class R>
Result<> decode(std::string_view text) {
  R record{};
  return jsonStrict(text, record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      (void)decode<packageManifest>(text);
      break;
    case 1: {
      jobManifest job{};
      if (jsonStrict(text, job)) (void)validateJob(job);
      break;
    }
    case 2:
      (void)decode<mediumIdentity>(text);
      break;
    case 3: {
      prewriteReference reference{};
      if (jsonStrict(text, reference)) (void)validateReference(reference);
      break;
    }
    case 4:
      (void)decode<creationCheckpoint>(text);
      break;
    case 5:
      (void)decode<verificationResult>(text);
      break;
  }
  return 0;
}
