/*
 * Pins the exact Slovak wording made from a verification result, comparing whole strings so that
 * spacing, order and line breaks count too. The full-text tests start from a result without media
 * and change just the fields their case needs, while the lines for the unchanged numbers are kept
 * once and shared. The last test calls the helpers for rejection codes and file IDs directly.
 */
#include "verify/verification_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace custodex {
namespace {

verifiedMedium medium(std::string label, std::string kind, std::string read, std::string checksum,
                      std::vector<verificationIssue> issues = {}) {
  return verifiedMedium{.Label = std::move(label),
                        .SourceKind = std::move(kind),
                        .ReadStatus = std::move(read),
                        .ChecksumStatus = std::move(checksum),
                        .Issues = std::move(issues)};
}

// The numbers here and the text in kCounts belong together: changing one means changing the other.
// The single passed attempt keeps the notice about a rejected last attempt out of the text.
verificationResult summaryOnly(std::string outcome) {
  verificationResult r;
  r.Mode = "PRIVATE";
  r.Summary = {.Outcome = std::move(outcome),
               .ArchiveBytes = 999,
               .ArchiveFileCount = 1,
               .ExpectedSets = 2,
               .ExpectedMedia = 2,
               .CheckedSets = 2,
               .CheckedMedia = 2,
               .BytesReadAllAttempts = 4'700'000'000};
  r.Attempts = {{.Number = 1, .Outcome = "passed"}};
  return r;
}

// Covers both size forms: 999 stays in plain bytes, while 4700000000 is divided by 10^9 to give
// 4.70 GB, with the exact count in brackets.
const std::string kCounts =
    "režim PRIVATE\n"
    "Médiá: 2/2 · sady: 2/2\n"
    "Archívne dáta (raz): 999 B · balíky: 1\n"
    "Prečítané pri všetkých pokusoch: 4.70 GB (4700000000 bajtov)\n";

// An outcome the text doesn't know leaves the first line empty but keeps its line break, so the
// counts still start on the second line.
TEST(VerificationText, EachOutcomeOpensWithItsText) {
  struct Case {
    std::string outcome, first;
  };
  const Case cases[] = {
      {"verified", "Kontrola optických médií úspešná"},
      {"diagnostic_pass", "Diagnostická kontrola úspešná"},
      {"incomplete", "Sada nie je kompletná"},
      {"failed", "Kontrola zistila chybu"},
      {"reference_unavailable", "Čítanie dokončené, predzápisová referencia chýba"},
      {"something else", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(verificationText(summaryOnly(c.outcome)), c.first + "\n" + kCounts) << c.outcome;
}

TEST(VerificationText, MediaWithTheirStatesAndIssuesThenTheMissingOnes) {
  verificationResult r = summaryOnly("failed");
  // Differs from the expected 2, so "sady: 0/2" proves that the checked count is printed before
  // the expected one. It also rules out kCounts here, hence the text written out in full.
  r.Summary.CheckedSets = 0;
  r.Summary.MissingMedia = {"S001-D000000003", "S002-D000000001"};
  // Together the media run through the read and checksum states, and the second one through the
  // issue codes. An unknown issue code is printed as it is, but an unknown checksum state such as
  // "odd" leaves nothing after "SHA-256: ". An issue with an empty file ID keeps the separating
  // space, which gives three spaces before its text instead of two.
  r.Media = {
      medium("CDX-0a1b2c3d-S001-D000000001", "optical", "complete", "matched"),
      medium("CDX-0a1b2c3d-S001-D000000002", "folder", "failed", "failed",
             {{"checksum_mismatch", "P000000003"},
              {"read_error", "F000002"},
              {"missing_file", "F000010"},
              {"unexpected_file", "U000004"},
              {"unsupported_entry", "U000005"},
              {"invalid_checksum_list", ""},
              {"cancelled", ""},
              {"new_code", "U000001"}}),
      medium("DIAGNOSTIC-001", "folder", "cancelled", "unavailable"),
      medium("X", "optical", "incomplete", "odd"),
  };
  EXPECT_EQ(verificationText(r),
            "Kontrola zistila chybu\n"
            "režim PRIVATE\n"
            "Médiá: 2/2 · sady: 0/2\n"
            "Archívne dáta (raz): 999 B · balíky: 1\n"
            "Prečítané pri všetkých pokusoch: 4.70 GB (4700000000 bajtov)\n"
            "\n"
            "CDX-0a1b2c3d-S001-D000000001 · optické médium\n"
            "Čítanie: úplné · SHA-256: zhoda\n"
            "CDX-0a1b2c3d-S001-D000000002 · priečinok – diagnostika\n"
            "Čítanie: chyba · SHA-256: chyba\n"
            "  Balík 3 nesprávny SHA-256 alebo veľkosť\n"
            "  Súbor F000002 chyba čítania\n"
            "  Súbor F000010 chýbajúci súbor\n"
            "  Súbor U000004 neočakávaný súbor\n"
            "  Súbor U000005 nepodporovaný odkaz alebo typ súboru\n"
            "   neplatný zoznam súčtov\n"
            "   kontrola prerušená\n"
            "  Súbor U000001 new_code\n"
            "DIAGNOSTIC-001 · priečinok – diagnostika\n"
            "Čítanie: prerušené · SHA-256: nedostupné\n"
            "X · optické médium\n"
            "Čítanie: neúplné · SHA-256: \n"
            "\n"
            "Chýbajúce médiá: S001-D000000003, S002-D000000001");
}

TEST(VerificationText, ARejectedLastAttemptIsSaidFirstAndExplainedLast) {
  verificationResult r = summaryOnly("diagnostic_pass");
  r.Media = {medium("L", "folder", "complete", "matched")};
  // Appended after the passed attempt because the last entry decides whether the notice appears.
  // The summary still says diagnostic_pass, yet that headline must not show: the notice takes its
  // place, and the reasons close the text.
  r.Attempts.push_back({.Number = 2, .Outcome = "rejected", .Codes = {"wrong_archive", "odd_code"}});
  EXPECT_EQ(verificationText(r),
            "Posledný pokus bol odmietnutý. Nižšie sú predchádzajúce výsledky médií; nejde o úspech posledného "
            "pokusu.\n" +
                kCounts +
                "\n"
                "L · priečinok – diagnostika\n"
                "Čítanie: úplné · SHA-256: zhoda\n"
                "\n"
                "Posledné médium nebolo zaradené: disk patrí inému archívu, odd_code");
}

TEST(VerificationText, RejectionsAndFileIDsInSlovak) {
  // The phrases keep the order of the codes and are joined by a comma and a space; the unknown "x"
  // passes through unchanged.
  EXPECT_EQ(
      rejectionSlovak({"source_unavailable", "medium_identity_unreadable", "wrong_medium", "medium_identity_mismatch",
                       "wrong_archive", "manifest_unreadable", "medium_unidentified", "x"}),
      "zdroj nie je prístupný alebo médium nie je vložené, identifikácia média sa nedá prečítať, nesprávne "
      "médium alebo sada, identifikácia média nesúhlasí, disk patrí inému archívu, manifest sa nedá "
      "prečítať, médium sa nepodarilo identifikovať, x");
  EXPECT_EQ(rejectionSlovak({}), "");

  struct Case {
    std::string id, text;
  };
  // A P number loses its leading zeros, so P000000007 becomes 7. Where no plain digits follow the
  // P, as in "Pabc" or "P-5", the number falls back to 0. F and U IDs stay whole, zeros included.
  const Case cases[] = {
      {"P000000007", "Balík 7"},
      {"P000000000", "Balík 0"},
      {"P123456789", "Balík 123456789"},
      {"P", "Balík 0"},
      {"Pabc", "Balík 0"},
      {"P-5", "Balík 0"},
      {"F000003", "Súbor F000003"},
      {"U000012", "Súbor U000012"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(fileIDSlovak(c.id), c.text) << c.id;
}

}  // namespace
}  // namespace custodex
