/*
 * Turns a session's state into the record that is saved, and proposes a name for its file.
 * result() walks the expected sets and discs, picks up the latest result of each medium, counts,
 * and lets runOutcome judge the counts. save() builds that record once, tests it against the
 * limits and the last attempt, and then writes it outside the folders the run was pointed at. Of
 * the two filename functions, the manifest form builds an identifier and the other replaces
 * unsuitable characters in it.
 */
#include "verify/verification_protocol.hpp"

#include <algorithm>
#include <filesystem>

#include "base/format.hpp"
#include "base/time.hpp"
#include "base/unicode.hpp"
#include "base/version.hpp"
#include "media/web_export.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kEncryptedMode = "age-scrypt";
// The reasons are added independently of one another, so one summary can carry all three.
constexpr std::string_view kReasonMissingMedia = "missing_media";
constexpr std::string_view kReasonMediumFailed = "medium_failed";
constexpr std::string_view kReasonNoReference = "prewrite_reference_unavailable";

// The version the protocol names follows the build flavour, as the program title does.
std::string appVersion() { return buildVersionText(); }

std::string modeOf(const jobManifest& manifest) {
  // Without a manifest there is no identifier, and nothing to tell the mode from.
  if (manifest.ArchiveID.empty()) return "UNKNOWN";
  return manifest.Encryption == kEncryptedMode ? "PRIVATE" : "STANDARD";
}

// The order of the tests matters. A bad medium outranks a missing one: 6 expected, 5 checked and 4
// passed gives "failed", not "incomplete". A complete run that gets past the first two tests can
// lack nothing but the prewrite reference.
std::string runOutcome(const verificationSummary& s, bool diagnostic, bool prewrite) {
  if (s.Complete && s.PassedMedia == s.ExpectedMedia && prewrite)
    return std::string(diagnostic ? kRunDiagnosticPass : kRunVerified);
  if (s.PassedMedia < s.CheckedMedia) return std::string(kRunFailed);
  if (s.Complete) return std::string(kRunReferenceUnavailable);
  return std::string(kRunIncomplete);
}

bool isSuccess(std::string_view outcome) { return outcome == kRunVerified || outcome == kRunDiagnosticPass; }

// The web service's limits, checked before anything is written.
Result<> withinLimits(const verificationResult& record) {
  // The expected count is tested, not the checked one: 20 sets of 4 discs make 80 media and are
  // refused even if a single disc was checked.
  if (record.Summary.ExpectedMedia > kProtocolMaxMedia || record.Summary.ExpectedSets > kProtocolMaxSets)
    return Error(std::string(kMediaLimitMessage));
  // Checking a disc again adds an attempt but no medium, so the attempts can pass their limit
  // while the media stay few.
  if (record.Packages.size() > kProtocolMaxItems || record.Attempts.size() > kProtocolMaxItems ||
      record.Media.size() > static_cast<std::size_t>(kProtocolMaxMedia))
    return Error("Protokol prekračuje počet položiek povolený webom. Nič sa neoreže");
  for (const verifiedMedium& medium : record.Media)
    if (medium.Issues.size() > kProtocolMaxIssues) return Error("Príliš veľa chýb pre webový protokol");
  return {};
}

// A success must not be issued on the strength of earlier media when the medium offered last was
// turned away.
Result<> lastAttemptAccepted(const verificationResult& record) {
  // A failed or incomplete run may end in a rejected attempt and is still saved.
  if (!record.Attempts.empty() && record.Attempts.back().Outcome == kOutcomeRejected &&
      isSuccess(record.Summary.Outcome))
    return Error(
        "Posledný pokus bol odmietnutý. Predchádzajúci úspech sa nesmie vydať za jeho výsledok. Zopakujte kontrolu "
        "konkrétneho správneho média; história pokusov zostane zachovaná");
  return {};
}

bool isPlainFileCharacter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

// The payload carries the bare outcome, so a caller need not pick it out of the message text.
Error makeVerificationOutcomeError(std::string_view outcome) {
  return Error::withPayload(
      "Výsledok kontroly: " + std::string(outcome) + ". Protokol bol uložený; nejde o úspešnú fyzickú kontrolu.",
      verificationOutcomeError{std::string(outcome)});
}

// Takes the time anew on each call, so two results of the same run can differ in CheckedAt.
verificationResult verificationSession::result() const {
  verificationResult r{.Schema = std::string(kVerificationSchema),
                       .AppVersion = appVersion(),
                       .CheckedAt = formatLocalTime(nowUnixSeconds()),
                       .ArchiveID = manifest.ArchiveID,
                       .Mode = modeOf(manifest),
                       .Diagnostic = info.Type != kReferencePrewrite,
                       .Reference = info,
                       .Attempts = attempts};
  verificationSummary& s = r.Summary;
  for (const packageInfo& package : manifest.Packages) {
    r.Packages.push_back({package.Index, package.Disc, package.SizeBytes, package.Sha256});
    s.ArchiveBytes += package.SizeBytes;
  }
  s.ArchiveFileCount = static_cast<std::int64_t>(manifest.Packages.size());

  // With no manifest the disc list is empty; one disc per set is then expected, in line with
  // diagnosticIdentity().
  const std::int64_t discs = std::max<std::int64_t>(1, static_cast<std::int64_t>(manifest.Discs.size()));
  s.ExpectedSets = sets;
  s.ExpectedMedia = sets * discs;
  s.ExpectedSetsKnown = setsKnown;
  // Walking set by set and disc by disc fixes the order of Media and MissingMedia, whatever order
  // the discs were offered in.
  for (std::int64_t set = 1; set <= sets; ++set) {
    bool wholeSet = true;
    for (std::int64_t disc = 1; disc <= discs; ++disc) {
      const std::string key = mediumKey(set, disc);
      const auto found = latest.find(key);
      if (found == latest.end()) {
        s.MissingMedia.push_back(key);
        wholeSet = false;
        continue;
      }
      r.Media.push_back(found->second);
      ++s.CheckedMedia;
      if (found->second.Outcome == kOutcomePassed) ++s.PassedMedia;
      // One medium read from other storage makes the whole run diagnostic, even with a prewrite
      // reference.
      if (found->second.SourceKind != kSourceOptical) r.Diagnostic = true;
    }
    if (wholeSet) ++s.CheckedSets;
  }
  // Repeated reads of one disc add up here, while Media holds its latest result.
  for (const verificationAttempt& attempt : attempts) s.BytesReadAllAttempts += attempt.BytesRead;

  s.Complete = s.CheckedMedia == s.ExpectedMedia;
  if (!s.Complete) s.Reasons.emplace_back(kReasonMissingMedia);
  if (s.PassedMedia < s.CheckedMedia) s.Reasons.emplace_back(kReasonMediumFailed);
  if (info.Type != kReferencePrewrite) s.Reasons.emplace_back(kReasonNoReference);
  s.Outcome = runOutcome(s, r.Diagnostic, info.Type == kReferencePrewrite);
  return r;
}

Result<> verificationSession::save(const fs::path& target) const {
  const verificationResult record = result();
  TRY(withinLimits(record));
  TRY(lastAttemptAccepted(record));
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  // The file need not exist yet, so links are resolved in its folder and the name is added
  // afterwards. Without this a linked folder could lead onto a checked medium and pass the
  // comparison below.
  const fs::path file = TRY(resolveLinks(folder)) / target.filename();
  // sources also holds media that were turned away.
  for (const fs::path& source : sources)
    if (pathInside(source, file))
      return Error("Výsledok uložte mimo kontrolovaného média, napríklad na pracovný USB kľúč");
  return saveLimitedJSON(file, record, kProtocolByteLimit);
}

std::string verificationFilename(const jobManifest& manifest) {
  if (manifest.ArchiveID.empty()) return verificationFilename(std::string_view());
  // Names can be long; the file name stays well inside every file system's limit.
  constexpr std::size_t kNameBytes = 80;
  constexpr std::size_t kIDDigits = 8;
  std::string name = "CUSTODEX_" + manifest.ArchiveName;
  // A manifest made on 2026-12-18 whose identifier starts with 3f9a0c12 gives
  // "CUSTODEX_2026-12-18_3f9a0c12".
  if (manifest.ArchiveName.empty()) {
    // The manifest's date is checked RFC 3339 text: its first ten characters are the day.
    if (manifest.CreatedAt.size() >= 10) name += manifest.CreatedAt.substr(0, 10) + "_";
    name += manifest.ArchiveID.substr(0, kIDDigits);
  } else if (name.size() > kNameBytes) {
    // The limit includes the nine bytes of the prefix, which leaves 71 for the archive's name.
    name.resize(kNameBytes);
    // Not in the middle of a character: its remaining bytes would each become a "_".
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
    // Drops the lead byte whose continuation bytes the loop has just removed. A multi-byte
    // character that fitted whole goes as well; an ASCII ending stays.
    if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.pop_back();
  }
  return verificationFilename(name);
}

std::string verificationFilename(std::string_view identifier) {
  if (identifier.empty()) return "CUSTODEX-diagnostika-overenie.json";
  std::string name;
  for (std::size_t i = 0; i < identifier.size();) {
    const unicode::DecodedChar c = unicode::decodeUtf8(identifier, i);
    if (c.valid && isPlainFileCharacter(c.code))
      name += static_cast<char>(c.code);
    else
      name += '_';
    i += c.length;
  }
  return name + "-overenie.json";
}

}  // namespace custodex
