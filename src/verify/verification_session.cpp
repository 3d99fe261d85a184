/*
 * Runs a check: newVerificationSession settles what the media are compared against, and check()
 * then takes one disc folder at a time. The folder is resolved, identified by medium(), given its
 * list of expected files and read by readMedium; the result goes into latest under its set and
 * disc, and the event into attempts. Trouble before reading goes through recordEarlyFailure when
 * the folder or its identity cannot be read. Rejected and failed media are recorded rather than
 * returned as errors, so the caller can go on with the next disc.
 */
#include "verify/verification_session.hpp"

#include <algorithm>
#include <utility>

#include "base/format.hpp"
#include "base/system_text.hpp"
#include "base/time.hpp"
#include "package/metadata.hpp"
#include "platform/optical.hpp"
#include "platform/paths.hpp"
#include "verify/diagnostic_files.hpp"
#include "verify/reference_validation.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;

// The scopes say which bytes the digest in the reference info was taken over.
constexpr std::string_view kReferenceScope = "reference_file_bytes";
constexpr std::string_view kManifestScope = "manifest_file_bytes";
constexpr std::string_view kNoScope = "none";
constexpr std::string_view kOriginPreparation = "preparation";
constexpr std::string_view kOriginUnknown = "unknown";
constexpr std::string_view kClosureUnknown = "unknown";

std::string now() { return formatLocalTime(nowUnixSeconds()); }

// The path as given when even its absolute form cannot be had.
fs::path absoluteForm(const fs::path& path) { return absolutePath(path).value_or(path); }

// A source that cannot be resolved still needs a path to compare the reference with, hence the
// fallback.
Result<fs::path> resolvedOrAbsolute(const fs::path& path) {
  if (Result<fs::path> resolved = resolveLinks(path)) return resolved;
  return absolutePath(path);
}

// A medium turned away: its text is the rejection code, the cause stays inside for whoever needs it.
Error rejection(std::string_view code, const Error& cause) { return Error::wrapping(std::string(code), {cause}); }

// Without a manifest every medium is taken for the one disc of a one-disc archive.
mediumIdentity diagnosticIdentity() {
  return mediumIdentity{.Set = 1, .Sets = 1, .Disc = 1, .Parts = 1, .Label = "DIAGNOSTIC-001", .Medium = "unknown"};
}

// Starts from the best case, "complete" and "matched", with Outcome left empty. Whoever uses the
// record must lower the states on trouble and set the outcome at the end.
verifiedMedium newMediumRecord(const mediumIdentity& identity, std::string_view sourceKind, const std::string& at) {
  const bool noProduct = identity.ProductLabel.empty() && identity.ProductCode.empty();
  return verifiedMedium{.Set = identity.Set,
                        .Disc = identity.Disc,
                        .Parts = identity.Parts,
                        .Label = identity.Label,
                        .Medium = identity.Medium,
                        .ProductLabel = identity.ProductLabel,
                        .ProductCode = identity.ProductCode,
                        .ProductOrigin = std::string(noProduct ? kOriginUnknown : kOriginPreparation),
                        .SourceKind = std::string(sourceKind),
                        .Closure = std::string(kClosureUnknown),
                        .ReadStatus = std::string(kStatusComplete),
                        .ChecksumStatus = std::string(kStatusMatched),
                        .CheckedAt = at};
}

// Keeps the order of first appearance: two checksum mismatches and one missing file give two
// codes.
std::vector<std::string> issueCodes(const std::vector<verificationIssue>& issues) {
  std::vector<std::string> codes;
  for (const verificationIssue& issue : issues)
    if (std::find(codes.begin(), codes.end(), issue.Code) == codes.end()) codes.push_back(issue.Code);
  return codes;
}

// The result points into the reference passed in, so it is valid as long as that stays unchanged.
// Null means no reference or no such medium.
const referenceMedium* findReferenceMedium(const std::optional<prewriteReference>& reference, std::int64_t set,
                                           std::int64_t disc) {
  if (!reference) return nullptr;
  for (const referenceMedium& medium : reference->Media)
    if (medium.Identity.Set == set && medium.Identity.Disc == disc) return &medium;
  return nullptr;
}

const discInfo* findDisc(const jobManifest& manifest, std::int64_t index) {
  for (const discInfo& disc : manifest.Discs)
    if (disc.Index == index) return &disc;
  return nullptr;
}

// The disc number of a folder without medium.json: the disc of a package it holds, the disc whose
// label names the folder, or the only disc there is.
std::optional<std::int64_t> inferDisc(const fs::path& source, const jobManifest& manifest) {
  for (const packageInfo& package : manifest.Packages) {
    // The first package found as a regular file decides, by name alone; its content is not read
    // here. lstat does not follow links, so a link in its place does not count.
    const Result<fileInfo> info = lstatPath(source / pathFromText(kPackageFolder) / pathFromText(package.Name));
    if (info && info->isRegular()) return package.Disc;
  }
  // A path ending in a separator has an empty filename, which would match no label.
  fs::path folder = source;
  if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
  for (const discInfo& disc : manifest.Discs)
    if (disc.Label == pathText(folder.filename())) return disc.Index;
  // The caller still looks this number up with findDisc, so a single disc with another index
  // remains unidentified.
  if (manifest.Discs.size() == 1) return 1;
  return std::nullopt;
}

}  // namespace

// A reference that was named must be usable, or the session is refused. Without one the run falls
// back to the manifest in source, and failing that to no yardstick at all; neither fallback is an
// error.
Result<verificationSession> newVerificationSession(const fs::path& source, const fs::path& referencePath,
                                                   std::string_view origin, sourceKindFunc sourceKind) {
  verificationSession run;
  // An empty function is replaced here, so the rest of the session can call sourceKind without
  // testing it.
  run.sourceKind = sourceKind ? std::move(sourceKind) : [](const fs::path& path) {
    return std::string(onOpticalMedium(path) ? kSourceOptical : kSourceFolder);
  };
  run.info = {.Type = std::string(kReferenceNone),
              .Origin = std::string(kOriginUnavailable),
              .DigestScope = std::string(kNoScope)};

  if (!referencePath.empty()) {
    loadedReference loaded = TRY(loadReference(referencePath));
    const fs::path resolvedReference = TRY(resolveLinks(referencePath));
    const fs::path resolvedSource = TRY(resolvedOrAbsolute(source));
    // Both paths have their links resolved first; otherwise a link elsewhere could hide that the
    // reference lies on the medium.
    if (pathInside(resolvedSource, resolvedReference))
      return Error("Predzápisová referencia musí byť mimo kontrolovaného média/priečinka");
    // Applies to any optical disc, not just the one being checked.
    if (run.sourceKind(resolvedReference) == kSourceOptical)
      return Error(
          "Použite pracovnú referenciu z USB alebo pevného disku. Referencia uložená na optickom médiu nie je "
          "nezávislá predzápisová referencia; bez pracovnej referencie zvoľte diagnostiku");
    // These copies are taken before loaded.Reference is moved into the session below.
    run.manifest = loaded.Reference.Manifest;
    run.sets = loaded.Reference.Sets;
    run.setsKnown = true;
    run.info = {.Type = std::string(kReferencePrewrite),
                .Origin = std::string(origin),
                .ID = loaded.Reference.ReferenceID,
                .Sha256 = loaded.Sha256,
                .DigestScope = std::string(kReferenceScope)};
    run.reference = std::move(loaded.Reference);
    run.referencePath = resolvedReference;
    return run;
  }

  const Result<directManifestResult> own = directManifest(source);
  // The cause is dropped: the run keeps the type "none" and can still read media for diagnosis.
  if (!own) return run;
  run.manifest = own->Manifest;
  run.info = {.Type = std::string(kReferenceOnMedia),
              .Origin = std::string(kOriginMediaManifest),
              .ID = own->Manifest.ArchiveID,
              .Sha256 = shaBytes(own->Raw),
              .DigestScope = std::string(kManifestScope)};
  const Result<mediumIdentity> identity = directIdentity(source);
  // The set count is believed when it is in range and medium.json agrees with the manifest.
  // Otherwise sets keeps its initial value and setsKnown stays unset, which the summary reports.
  if (identity && identity->Sets >= 1 && identity->Sets <= kMaxSets && validID(identity->ReferenceID) &&
      validateMedium(identity->Sets, identity->ReferenceID, *identity, run.manifest)) {
    run.sets = identity->Sets;
    run.setsKnown = true;
  }
  return run;
}

// Decides which set and disc a folder is, by the run's yardstick: strictly against the prewrite
// reference, with a fixed identity when there is none, or against the manifest the session was
// opened with. The error text is the rejection code that check() branches on and records.
Result<mediumIdentity> verificationSession::medium(const fs::path& source) const {
  if (reference) {
    const Result<mediumIdentity> identity = directIdentity(source);
    // The cause is kept, as check() passes this error to noteRefusal, which looks for a denied
    // access.
    if (!identity) return rejection(kRejectIdentityUnreadable, identity.error());
    if (!validateMedium(sets, reference->ReferenceID, *identity, manifest))
      return Error(std::string(kRejectWrongMedium));
    const referenceMedium* expected = findReferenceMedium(reference, identity->Set, identity->Disc);
    if (expected == nullptr) return Error(std::string(kRejectWrongMedium));
    // Compares the whole identity, so a disc with the right numbers but another label, for
    // example, is turned away.
    if (expected->Identity != *identity) return Error(std::string(kRejectIdentityMismatch));
    return identity;
  }
  // Since this identity is the same for each folder, a second medium replaces the first one's
  // result.
  if (info.Type == kReferenceNone) return diagnosticIdentity();

  const Result<directManifestResult> own = directManifest(source);
  if (!own) return rejection(kRejectManifestUnreadable, own.error());
  // Each disc must carry a byte-identical manifest; an equal archive identifier is not enough.
  if (own->Manifest.ArchiveID != manifest.ArchiveID || shaBytes(own->Raw) != info.Sha256)
    return Error(std::string(kRejectWrongArchive));
  // The guess further down is for discs whose medium.json cannot be read. One that is readable but
  // wrong is rejected, not overridden.
  if (const Result<mediumIdentity> identity = directIdentity(source)) {
    if (validID(identity->ReferenceID) && validateMedium(sets, identity->ReferenceID, *identity, manifest))
      return identity;
    return Error(std::string(kRejectIdentityMismatch));
  }
  const std::optional<std::int64_t> disc = inferDisc(source, manifest);
  const discInfo* record = disc ? findDisc(manifest, *disc) : nullptr;
  if (record == nullptr) return Error(std::string(kRejectUnidentified));
  // Nothing here tells the sets apart, so set 1 is assumed and copies of one disc share a result.
  return mediumIdentity{.Set = 1,
                        .Sets = 1,
                        .Disc = *disc,
                        .Parts = static_cast<std::int64_t>(manifest.Discs.size()),
                        .Label = record->Label,
                        .Medium = record->Medium};
}

// Keeps the first denied access of a check; check() clears the advice when it starts, so it
// belongs to the disc just offered.
void verificationSession::noteRefusal(const Error& err) {
  if (accessAdvice.empty() && isAccessDenied(err)) accessAdvice = withReadAsOwnerAdvice(err).message();
}

// A package file is named after its number in the manifest, so package 12 becomes "P000000012";
// other files keep the identifier they came with.
std::string verificationSession::fileID(const referenceFile& file) const {
  for (const packageInfo& package : manifest.Packages)
    if (file.Path == std::string(kPackageFolder) + package.Name) return sprintf("P%09d", package.Index);
  return file.ID;
}

// Records a medium that failed before its files could be read. If its set and disc are known, now
// or from an earlier check of the same path, its result becomes a failure, so an earlier pass
// cannot stand. If they are not, just the rejected attempt remains.
void verificationSession::recordEarlyFailure(const fs::path& source, std::string_view sourceKind, std::string_view code,
                                             const std::optional<mediumIdentity>& identity) {
  const std::string at = now();
  std::string key;
  if (identity) {
    key = mediumKey(identity->Set, identity->Disc);
  } else if (const auto known = sourceMedia.find(source); known != sourceMedia.end()) {
    key = known->second;
  }
  const auto previous = latest.find(key);
  const bool hadResult = previous != latest.end();
  // An unreadable medium.json on a disc that passed before leaves two attempts: "rejected" with
  // that code, then "failed" with "read_error".
  if (code != kIssueReadError || !hadResult)
    attempts.push_back({.Number = static_cast<std::int64_t>(attempts.size()) + 1,
                        .SourceKind = std::string(sourceKind),
                        .Outcome = std::string(kOutcomeRejected),
                        .CheckedAt = at,
                        .Codes = {std::string(code)}});
  // Past this point key is filled, either from the identity or from the path's earlier result.
  if (!hadResult && !identity) return;

  verifiedMedium record;
  if (hadResult) {
    // The copy keeps label, product and expected file count from the earlier check; what was read
    // is reset below.
    record = previous->second;
  } else {
    record = newMediumRecord(*identity, sourceKind, at);
    record.ProductOrigin = kOriginPreparation;
    const referenceMedium* expected = findReferenceMedium(reference, identity->Set, identity->Disc);
    record.FilesExpected = expected ? static_cast<std::int64_t>(expected->Files.size()) : 0;
  }
  record.CheckedAt = at;
  record.SourceKind = sourceKind;
  record.ReadStatus = kStatusFailed;
  record.ChecksumStatus = kStatusIncomplete;
  record.Outcome = kOutcomeFailed;
  record.BytesRead = 0;
  record.FilesRead = 0;
  record.FilesCompared = 0;
  record.Issues = {{std::string(kIssueReadError), ""}};
  attempts.push_back({.Number = static_cast<std::int64_t>(attempts.size()) + 1,
                      .Set = record.Set,
                      .Disc = record.Disc,
                      .SourceKind = std::string(sourceKind),
                      .Outcome = std::string(kOutcomeFailed),
                      .CheckedAt = at,
                      .Codes = {std::string(kIssueReadError)}});
  latest[key] = std::move(record);
}

// Success means that the attempt was recorded, not that the disc passed. Errors are returned when
// the reference lies inside the folder and when the context reports one, as after a cancel.
Result<> verificationSession::check(const Context& ctx, const fs::path& source, const progressFunc& progress) {
  accessAdvice.clear();
  const fs::path absolute = absoluteForm(source);
  const Result<fs::path> resolvedLinks = resolveLinks(source);
  if (!resolvedLinks) {
    noteRefusal(resolvedLinks.error());
    // Kept although nothing was read, so that save() does not write the protocol there.
    sources.push_back(absolute);
    recordEarlyFailure(absolute, sourceKind(source), kRejectSourceUnavailable, std::nullopt);
    return {};
  }
  const fs::path& resolved = *resolvedLinks;
  // Tested before anything is recorded: this mistake leaves no attempt and no source behind.
  if (reference && pathInside(resolved, referencePath))
    return Error(
        "Vyberte konkrétny priečinok disku; pracovná referencia sa nesmie považovať za predzápisovú referenciu z "
        "toho istého média");
  sources.push_back(resolved);
  const std::string kind = sourceKind(resolved);

  const Result<mediumIdentity> identity = medium(resolved);
  const std::string at = now();
  if (!identity) {
    noteRefusal(identity.error());
    const std::string& code = identity.error().message();
    // An unreadable record may mean a known disc has gone bad, so its earlier result is failed. A
    // readable disc that is merely the wrong one says nothing about earlier media and leaves their
    // results alone.
    if (code == kRejectIdentityUnreadable || code == kRejectManifestUnreadable) {
      recordEarlyFailure(resolved, kind, code, std::nullopt);
    } else {
      attempts.push_back({.Number = static_cast<std::int64_t>(attempts.size()) + 1,
                          .SourceKind = kind,
                          .Outcome = std::string(kOutcomeRejected),
                          .CheckedAt = at,
                          .Codes = {code}});
    }
    return {};
  }

  const std::string key = mediumKey(identity->Set, identity->Disc);
  // Both forms are stored: when links can no longer be resolved, for instance after the disc is
  // gone, the absolute path is what recordEarlyFailure looks up.
  sourceMedia[resolved] = key;
  sourceMedia[absolute] = key;
  verifiedMedium record = newMediumRecord(*identity, kind, at);

  std::vector<referenceFile> expected;
  if (reference) {
    if (const referenceMedium* files = findReferenceMedium(reference, identity->Set, identity->Disc))
      expected = files->Files;
  } else if (info.Type == kReferenceOnMedia) {
    Result<std::vector<referenceFile>> listed = diagnosticFiles(resolved, identity->Disc, manifest);
    if (listed) {
      expected = std::move(*listed);
    } else {
      // The medium is still read, with nothing to compare against; the issue alone is enough to
      // fail it.
      record.Issues.push_back({std::string(kIssueInvalidChecksumList), ""});
      record.ChecksumStatus = kStatusFailed;
    }
  }
  for (referenceFile& file : expected) file.ID = fileID(file);
  // Counted before the list is moved into the reading.
  record.FilesExpected = static_cast<std::int64_t>(expected.size());

  Result<dirHandle> root = openRoot(resolved);
  if (!root) {
    noteRefusal(root.error());
    // The identity is known by now, so this gives a failed result for the disc even on its first
    // check.
    recordEarlyFailure(resolved, kind, kIssueReadError, *identity);
    return {};
  }
  // OnlyExpected is set just for runs with a prewrite reference. The activity text counts sets, as
  // in "sada 1/2", followed by the disc's label.
  const mediumReading reading{.Ctx = ctx,
                              .Source = resolved,
                              .SourceKind = kind,
                              .OnlyExpected = reference.has_value(),
                              .Expected = std::move(expected),
                              .OpenFile = openFile,
                              .SourceKindOf = sourceKind,
                              .Progress = progress,
                              .Activity = sprintf("sada %d/%d · %s", identity->Set, sets, identity->Label)};
  if (const std::optional<Error> refused = readMedium(*root, reading, record)) noteRefusal(*refused);
  // All three are needed: an issue fails the medium even when both states still hold their
  // starting values.
  const bool passed =
      record.ReadStatus == kStatusComplete && record.ChecksumStatus == kStatusMatched && record.Issues.empty();
  record.Outcome = passed ? kOutcomePassed : kOutcomeFailed;

  // Written before the record is moved into latest, as it copies from it.
  attempts.push_back({.Number = static_cast<std::int64_t>(attempts.size()) + 1,
                      .Set = record.Set,
                      .Disc = record.Disc,
                      .SourceKind = kind,
                      .Outcome = record.Outcome,
                      .BytesRead = record.BytesRead,
                      .CheckedAt = at,
                      .Codes = issueCodes(record.Issues)});
  latest[key] = std::move(record);
  // Only read from the handle: a failed close changes nothing that was read.
  (void)root->close();
  // Comes last, so a cancelled check has its attempt and its result recorded before the caller
  // hears of it.
  return ctx.err();
}

}  // namespace custodex
