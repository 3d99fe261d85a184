/*
 * Runs the archive check's command line in process, with its arguments as a vector, and looks at
 * three things: the line on the output stream, the returned Result and the saved protocol. Too few
 * arguments must give the usage as the error and print nothing. A full run is made twice over a
 * newly prepared archive, once with its discs mounted as optical media and once as plain folders,
 * and the mount table handed in decides which outcome comes back.
 */
#include "verify/verification_cli.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "formats/json/strict.hpp"
#include "verify/fake_mounts_testkit.hpp"
#include "verify/verification_protocol.hpp"
#include "verify/verify_testkit.hpp"

namespace custodex {
namespace {

using namespace verifytest;

TEST(VerificationCLI, TooFewArgumentsGetTheUsage) {
  // The last case names a protocol and "-" for the reference but no disc, so two arguments are
  // still one short.
  const std::vector<std::vector<std::string>> cases = {{}, {"p.json"}, {"p.json", "-"}};
  for (const std::vector<std::string>& args : cases) {
    std::ostringstream out;
    const Result<> r = verificationCLI(args, out);
    EXPECT_EQ(failure(r), "Použitie: --check-archive NOVY_PROTOKOL.json REFERENCIA.json|- DISK [DISK…]");
    EXPECT_EQ(out.str(), "");
  }
}

// Only here can every disc be an optical medium: the fixture's mount table says so.
TEST(VerificationCLI, OnlyAVerifiedArchiveIsASuccess) {
  struct Case {
    std::string what;
    bool optical;
    std::string outcome;
  };
  for (const Case& c : {Case{"optical media", true, "verified"}, Case{"disc folders", false, "diagnostic_pass"}}) {
    const tempDir tmp = scratch();
    const preparedOutput prepared = prepareWithReference(tmp.path() / "out", 2, 2);
    fakeMounts mounts(tmp.path() / "sys");
    std::vector<std::string> args = {(tmp.path() / "protokol.json").string(),
                                     (prepared.Output / kReferenceFileName).string()};
    for (int set = 1; set <= 2; ++set)
      for (int disc = 1; disc <= 2; ++disc) {
        args.push_back(discDir(prepared, set, disc).string());
        if (c.optical) mounts.mount(args.back(), true);
      }
    std::ostringstream out;
    const Result<> r = verificationCLI(args, out, mounts.kind());
    EXPECT_EQ(out.str(), "Kontrola: " + c.outcome + " · výsledok: protokol.json\n") << c.what;
    if (c.outcome == "verified") {
      EXPECT_TRUE(r.has_value()) << c.what << ": " << failure(r);
    } else {
      ASSERT_FALSE(r.has_value()) << c.what;
      // A pass short of "verified" comes back as an error that carries the outcome, although the
      // protocol is saved and all four media passed.
      const verificationOutcomeError* outcome = as<verificationOutcomeError>(r.error());
      ASSERT_NE(outcome, nullptr) << c.what;
      EXPECT_EQ(outcome->Outcome, c.outcome) << c.what;
      EXPECT_EQ(r.error().message(),
                "Výsledok kontroly: " + c.outcome + ". Protokol bol uložený; nejde o úspešnú fyzickú kontrolu.");
    }
    verificationResult saved;
    ASSERT_EQ(failure(jsonStrict(readFile(tmp.path() / "protokol.json"), saved)), "") << c.what;
    EXPECT_EQ(saved.Summary.Outcome, c.outcome) << c.what;
    EXPECT_EQ(saved.Summary.PassedMedia, 4) << c.what;
  }
}

}  // namespace
}  // namespace custodex
