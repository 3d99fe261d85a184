#include "create/checkpoint.hpp"

#include <array>
#include <optional>

#include "base/time.hpp"
#include "create/checkpoint_key.hpp"
#include "create/output_label.hpp"
#include "create/work_folder.hpp"
#include "formats/crypto/crypto.hpp"
#include "formats/json/strict.hpp"
#include "media/verified_write.hpp"
#include "package/metadata.hpp"
#include "platform/file.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

constexpr std::array<std::string_view, 3> kCheckpointMedia = {"dvd", "bd25", "bd100"};

const char* const kNotVerified =
    "Rozpracovanú úlohu sa nepodarilo overiť. Vyberte pôvodný pracovný priečinok; nemeníte jeho stavové súbory";

bool knownMedium(std::string_view medium) {
  for (std::string_view m : kCheckpointMedia)
    if (m == medium) return true;
  return false;
}

// The code is compared as text, not as decoded bytes: "mac" is written in lower case only, so a
// code whose letters changed case is a changed file too.
bool authentic(const creationCheckpoint& checkpoint) {
  if (!validDigest(checkpoint.MAC)) return false;
  const std::string expected = checkpointMAC(checkpointKey(), checkpoint);
  return crypto::constantTimeEqual(asBytes(checkpoint.MAC), asBytes(expected));
}

// The rules a checkpoint meets besides its shape and its code, in the order they are checked.
bool wellFormed(const creationCheckpoint& c) {
  if (!parseRFC3339(c.Started)) return false;
  // The label becomes a folder name beside the work folder; nothing else may come out of it.
  if (!c.OutputLabel.empty() && !validOutputLabel(c.OutputLabel)) return false;
  if (c.Schema != kCheckpointSchema || !validID(c.ID)) return false;
  if (c.Sets < 1 || c.Sets > kMaxCheckpointSets || c.Sources.empty() || !validDigest(c.SourceStamp)) return false;
  if (!c.SourceDigest.empty() && !validDigest(c.SourceDigest)) return false;
  return knownMedium(c.Medium);
}

// One checkpoint file, when it passes every check; why it did not is of no use to the user, who can
// only pick another folder.
std::optional<creationCheckpoint> acceptedCandidate(const std::filesystem::path& path) {
  const Result<Bytes> data = readBoundedFile(path, kMetadataLimit);
  if (!data) return std::nullopt;
  creationCheckpoint checkpoint;
  if (!jsonStrict(ByteView(*data), checkpoint)) return std::nullopt;
  if (!authentic(checkpoint) || !wellFormed(checkpoint)) return std::nullopt;
  return checkpoint;
}

Result<> checkWorkFolder(const std::filesystem::path& workFolder) {
  const Result<fileInfo> info = lstatPath(workFolder);
  if (!info) return Error::wrapping("Neplatný pracovný priečinok", {info.error()});
  if (!info->isDirectory()) return Error("Neplatný pracovný priečinok");
  return {};
}

// Moves the current checkpoint aside as the previous one, when there is a current one.
Result<> keepCurrentAsPrevious(const std::filesystem::path& workFolder) {
  const std::filesystem::path current = workFolder / pathFromText(kCheckpointFile);
  const std::filesystem::path previous = workFolder / pathFromText(kPreviousCheckpointFile);
  const Result<fileInfo> info = lstatPath(current);
  if (!info) {
    if (isNotExist(info.error())) return {};
    return std::unexpected(info.error());
  }
  TRY(removeOwnedFile(previous));
  return renameNoReplace(current, previous);
}

}  // namespace

std::string checkpointMAC(ByteView key, const creationCheckpoint& checkpoint) {
  creationCheckpoint blank = checkpoint;
  blank.MAC.clear();
  crypto::HmacSha256 mac(key);
  mac.update(checkpointLabel());
  mac.update(asBytes(compactJSON(blank)));
  return hexEncode(mac.finish());
}

Result<> saveCheckpoint(const std::filesystem::path& workFolder, creationCheckpoint& checkpoint) {
  checkpoint.MAC = checkpointMAC(checkpointKey(), checkpoint);
  const std::string text = indentedJSON(checkpoint);
  // The limit covers the whole file, final line feed included, because that is what reading
  // accepts: a checkpoint saved one byte beyond it could never be resumed.
  if (static_cast<std::int64_t>(text.size()) > kMetadataLimit) return Error("Príliš veľký stav úlohy");

  const std::filesystem::path fresh = workFolder / pathFromText(kNewCheckpointFile);
  TRY(removeOwnedFile(fresh));
  TRY(writeSynced(fresh, std::string_view(text), kFileMode));
  // Between these two renames only the previous checkpoint exists; reading falls back to it.
  TRY(keepCurrentAsPrevious(workFolder));
  TRY(renameNoReplace(fresh, workFolder / pathFromText(kCheckpointFile)));
  // The renames count only once the folder's entries are on stable storage.
  return syncPath(workFolder);
}

Result<creationCheckpoint> readCheckpoint(const std::filesystem::path& workFolder) {
  TRY(checkWorkFolder(workFolder));
  for (std::string_view name : {kCheckpointFile, kPreviousCheckpointFile})
    if (std::optional<creationCheckpoint> checkpoint = acceptedCandidate(workFolder / pathFromText(name)))
      return *checkpoint;
  return Error(kNotVerified);
}

}  // namespace custodex
