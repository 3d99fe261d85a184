// The checkpoint of an unfinished creation: what the job is (identity, mode, medium, sets, the
// selection and its fingerprints) and which packages are already written and verified. It is kept
// in the work folder as "rozpracovana-uloha.json" beside the previous one, authenticated with the
// build's checkpoint key, and saved so that a complete, authenticated checkpoint is on disk at every
// moment, whenever the program or the machine stops.
//
// No password is kept in it: a resumed PRIVATE job asks for the password again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "formats/json/record.hpp"
#include "package/job_manifest.hpp"

namespace custodex {

inline constexpr std::string_view kCheckpointSchema = "custodex.local-checkpoint.v1";
inline constexpr int kMaxCheckpointSets = 20;

struct creationCheckpoint {
  std::string Schema;
  std::string ID;
  std::string Started;
  // The published folder's name after "CUSTODEX_" (output_label.hpp). Checkpoints of earlier
  // versions have none, and their files must still authenticate: the member is left out when empty,
  // so such a record serializes exactly as it was signed.
  std::string OutputLabel;
  bool Private = false;
  std::string Medium;
  int Sets = 0;
  bool ApprovedNames = false;
  std::vector<std::string> Sources;
  std::string SourceStamp;
  std::string SourceDigest;  // empty until the first content pass
  std::vector<packageInfo> Completed;
  std::int64_t Limit = 0;
  std::int64_t Capacity = 0;
  std::string MAC;

  bool operator==(const creationCheckpoint&) const = default;
  static constexpr auto jsonMembers() {
    using C = creationCheckpoint;
    return std::tuple(json::required("schema", &C::Schema), json::required("archive_id", &C::ID),
                      json::required("started_at", &C::Started), json::optional("output_label", &C::OutputLabel),
                      json::required("private", &C::Private), json::required("medium", &C::Medium),
                      json::required("sets", &C::Sets), json::required("approved_names", &C::ApprovedNames),
                      json::required("sources", &C::Sources), json::required("source_stamp", &C::SourceStamp),
                      json::required("source_digest", &C::SourceDigest),
                      json::required("completed_packages", &C::Completed), json::required("package_limit", &C::Limit),
                      json::required("test_capacity", &C::Capacity), json::required("mac", &C::MAC));
  }
};

// The authentication code of the checkpoint under key, as 64 lower-case hex digits: HMAC-SHA-256
// over the build's label and the checkpoint's compact JSON with an empty "mac". The code covers a
// fresh serialization of the record, not a file's bytes, so a reader recomputes it from what it
// decoded.
std::string checkpointMAC(ByteView key, const creationCheckpoint& checkpoint);

// Authenticates the checkpoint with the build's key (setting its MAC) and makes it the current one
// of the work folder; the one it replaces becomes the previous one. Fails with "Príliš veľký stav
// úlohy" or a platform error, leaving the checkpoint files that were there valid.
Result<> saveCheckpoint(const std::filesystem::path& workFolder, creationCheckpoint& checkpoint);

// The current checkpoint of the work folder, or the previous one when the current one is missing
// or fails any check. Changes nothing in the folder. Fails with "Neplatný pracovný priečinok" or
// with "Rozpracovanú úlohu sa nepodarilo overiť. Vyberte pôvodný pracovný priečinok; nemeníte jeho
// stavové súbory".
Result<creationCheckpoint> readCheckpoint(const std::filesystem::path& workFolder);

}  // namespace custodex
