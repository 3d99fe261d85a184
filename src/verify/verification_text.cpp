/*
 * Builds the Slovak text of a check result by appending to one string: the outcome, the counts, a
 * block for each medium, then the missing media and the reasons of a rejected last attempt.
 * Protocol keys become words through constant tables searched by one shared lookup, whose callers
 * decide what an unlisted key turns into. Nothing is kept between calls, and the result passed in
 * is only read.
 */
#include "verify/verification_text.hpp"

#include <charconv>
#include <cstdint>
#include <span>

#include "base/format.hpp"
#include "base/format_bytes.hpp"

namespace custodex {
namespace {

struct textEntry {
  std::string_view Key;
  std::string_view Text;
};
using textTable = std::span<const textEntry>;

constexpr textEntry kOutcomeTexts[] = {
    {kRunVerified, "Kontrola optických médií úspešná"},
    {kRunDiagnosticPass, "Diagnostická kontrola úspešná"},
    {kRunIncomplete, "Sada nie je kompletná"},
    {kRunFailed, "Kontrola zistila chybu"},
    {kRunReferenceUnavailable, "Čítanie dokončené, predzápisová referencia chýba"},
};

constexpr textEntry kStatusTexts[] = {
    {kStatusComplete, "úplné"},      {kStatusFailed, "chyba"},  {kStatusIncomplete, "neúplné"},
    {kStatusCancelled, "prerušené"}, {kStatusMatched, "zhoda"}, {kStatusUnavailable, "nedostupné"},
};

constexpr textEntry kIssueTexts[] = {
    {kIssueReadError, "chyba čítania"},
    {kIssueMissingFile, "chýbajúci súbor"},
    {kIssueChecksumMismatch, "nesprávny SHA-256 alebo veľkosť"},
    {kIssueUnexpectedFile, "neočakávaný súbor"},
    {kIssueUnsupportedEntry, "nepodporovaný odkaz alebo typ súboru"},
    {kIssueCancelled, "kontrola prerušená"},
    {kIssueInvalidChecksumList, "neplatný zoznam súčtov"},
};

constexpr textEntry kRejectionTexts[] = {
    {kRejectSourceUnavailable, "zdroj nie je prístupný alebo médium nie je vložené"},
    {kRejectIdentityUnreadable, "identifikácia média sa nedá prečítať"},
    {kRejectWrongMedium, "nesprávne médium alebo sada"},
    {kRejectIdentityMismatch, "identifikácia média nesúhlasí"},
    {kRejectWrongArchive, "disk patrí inému archívu"},
    {kRejectManifestUnreadable, "manifest sa nedá prečítať"},
    {kRejectUnidentified, "médium sa nepodarilo identifikovať"},
};

// The text of a key, or `fallback` when the table does not have it.
std::string_view lookup(textTable table, std::string_view key, std::string_view fallback) {
  // The first entry with the key wins. Passing the key as its own fallback shows an unknown code
  // as it stands; the returned view then borrows the caller's string and must be used while that
  // string lives.
  for (const textEntry& entry : table)
    if (entry.Key == key) return entry.Text;
  return fallback;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// The emptiness test comes first because back() on an empty vector is undefined; a run without
// attempts counts as not rejected.
bool lastAttemptRejected(const verificationResult& result) {
  return !result.Attempts.empty() && result.Attempts.back().Outcome == kOutcomeRejected;
}

void appendMedium(std::string& text, const verifiedMedium& medium) {
  // The leading newline ends the previous block. After the counts, which already end in a newline,
  // it yields a blank line; between two media it does not.
  text += "\n";
  text += sprintf("%s · %s", medium.Label,
                  medium.SourceKind == kSourceOptical ? "optické médium" : "priečinok – diagnostika");
  text += "\n";
  text += sprintf("Čítanie: %s · SHA-256: %s", lookup(kStatusTexts, medium.ReadStatus, ""),
                  lookup(kStatusTexts, medium.ChecksumStatus, ""));
  for (const verificationIssue& issue : medium.Issues)
    text += sprintf("\n  %s %s", fileIDSlovak(issue.FileID), lookup(kIssueTexts, issue.Code, issue.Code));
}

}  // namespace

std::string verificationText(const verificationResult& result) {
  const verificationSummary& s = result.Summary;
  const bool rejected = lastAttemptRejected(result);
  std::string text;
  // A rejected last attempt replaces the outcome line whatever the summary says, so an earlier
  // success is not read as the result of the disc just offered.
  if (rejected)
    text += "Posledný pokus bol odmietnutý. Nižšie sú predchádzajúce výsledky médií; nejde o úspech posledného pokusu.";
  else
    text += lookup(kOutcomeTexts, s.Outcome, "");
  text += "\n";
  text += sprintf("režim %s\n", result.Mode);
  text += sprintf("Médiá: %d/%d · sady: %d/%d\n", s.CheckedMedia, s.ExpectedMedia, s.CheckedSets, s.ExpectedSets);
  text += sprintf("Archívne dáta (raz): %s · balíky: %d\n", formatBytes(s.ArchiveBytes), s.ArchiveFileCount);
  text += sprintf("Prečítané pri všetkých pokusoch: %s\n", formatBytes(s.BytesReadAllAttempts));
  for (const verifiedMedium& medium : result.Media) appendMedium(text, medium);
  if (!s.MissingMedia.empty()) text += "\n\nChýbajúce médiá: " + join(s.MissingMedia, ", ");
  // back() is valid here because a rejected last attempt implies a non-empty list.
  if (rejected) text += "\n\nPosledné médium nebolo zaradené: " + rejectionSlovak(result.Attempts.back().Codes);
  return text;
}

std::string rejectionSlovak(const std::vector<std::string>& codes) {
  std::vector<std::string> texts;
  texts.reserve(codes.size());
  for (const std::string& code : codes) texts.emplace_back(lookup(kRejectionTexts, code, code));
  return join(texts, ", ");
}

std::string fileIDSlovak(std::string_view id) {
  if (id.empty()) return "";
  if (id.front() != 'P') return "Súbor " + std::string(id);
  const std::string_view digits = id.substr(1);
  std::uint64_t number = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // from_chars stops at the first non-digit and still reports success, so the end is checked too:
  // "P12x" parses as 12 and is reset to 0. "P000000007" gives 7, while a bare "P" or an
  // overflowing number ends as package 0.
  if (ec != std::errc() || end != digits.data() + digits.size()) number = 0;
  return sprintf("Balík %d", number);
}

}  // namespace custodex
