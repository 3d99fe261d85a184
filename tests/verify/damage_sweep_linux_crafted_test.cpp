// Single-byte damage to a burned package: a disc whose first package is a real STANDARD package
// from the writer is checked against the pre-write reference once for every byte of that package
// changed (XOR 0x01 and 0xFF). Each change must fail the medium with a checksum mismatch of that
// package and of nothing else.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "package/writer_testkit.hpp"
#include "verify/fake_mounts_testkit.hpp"
#include "verify/verification_protocol.hpp"
#include "verify/verify_testkit.hpp"

namespace custodex {
namespace {

using namespace verifytest;

// A small STANDARD package as the creation job writes it: a folder, two files and an empty one.
std::string writtenPackage(const fs::path& folder) {
  const fs::path source = folder / "Zdroj";
  referencetest::writeFile(source / "a.txt", contentOf(300, 91));
  referencetest::writeFile(source / "Foto" / "b.jpg", contentOf(1'500, 92));
  referencetest::writeFile(source / u8"prázdny", "");
  const sourcePlan plan = writertest::scan({source});
  const std::vector<plannedPackage> packages = writertest::planAndHash(plan, false, kMinimumPackageLimit);
  fs::create_directories(folder / "staging");
  const auto written = writertest::writeArchive(plan, packages, folder / "staging", false, kMinimumPackageLimit);
  return readFile(written.front().File);
}

// One set of one disc prepared with its reference, whose package 1 is the given package (package 2
// stays a plain fixture file).
preparedOutput prepareWith(const fs::path& output, const std::string& package) {
  preparedOutput prepared{.Output = output, .Manifest = fixtureManifest(1)};
  prepared.Manifest.Packages[0].SizeBytes = static_cast<std::int64_t>(package.size());
  prepared.Manifest.Packages[0].Sha256 = shaBytes(asBytes(package));
  prepared.Options.Medium = "dvd";
  prepared.Options.Sets = 1;
  const fs::path disc = preparedDiscDir(output, prepared.Manifest, 1, 1);
  referencetest::writeFile(disc / "ARCHIV" / prepared.Manifest.Packages[0].Name, package);
  referencetest::writeFile(disc / "ARCHIV" / prepared.Manifest.Packages[1].Name, packageContent(2));
  for (const discFile& file : programFiles()) referencetest::writeFile(disc / file.Path, file.Content, file.Mode);
  mustHave(saveJSON(disc / "manifest.json", prepared.Manifest), "manifest.json");
  mustHave(saveJSON(disc / "medium.json", newMediumIdentity(prepared.Manifest, kReferenceID, 1, 1, prepared.Options)),
           "medium.json");
  mustHave(checksumDirectory(Context(), disc), "SHA256SUMS.txt");
  mustHave(saveJSON(output / "manifest.json", prepared.Manifest), "manifest.json");
  mustHave(finishPrewriteReference(Context(), output, prepared.Manifest, kReferenceID, {}, prepared.Options),
           "reference");
  return prepared;
}

void xorByte(const fs::path& path, std::size_t at, std::uint8_t mask) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekg(static_cast<std::streamoff>(at));
  char c = 0;
  f.get(c);
  f.seekp(static_cast<std::streamoff>(at));
  f.put(static_cast<char>(static_cast<std::uint8_t>(c) ^ mask));
  ASSERT_TRUE(f.good()) << path;
}

TEST(DamageSweepCrafted, TheDiscCheckFindsEveryChangedByteOfAPackage) {
  const tempDir tmp = scratch();
  const std::string package = writtenPackage(tmp.path());
  const preparedOutput prepared = prepareWith(tmp.path() / "out", package);
  const fs::path disc = discDir(prepared, 1, 1);
  const fs::path file = disc / "ARCHIV" / prepared.Manifest.Packages[0].Name;
  fakeMounts mounts{tmp.path() / "sys"};
  mounts.mount(disc, true);
  const auto checkDisc = [&] {
    verificationSession run = mustHave(
        newVerificationSession(disc, prepared.Output / kReferenceFileName, kOriginSelected, mounts.kind()), "session");
    mustHave(run.check(Context(), disc), "check");
    return run.result();
  };
  {
    const verificationResult intact = checkDisc();
    ASSERT_EQ(intact.Summary.Outcome, "verified");
  }
  for (std::size_t at = 0; at < package.size(); ++at) {
    for (const std::uint8_t mask : {std::uint8_t{0x01}, std::uint8_t{0xFF}}) {
      SCOPED_TRACE(sprintf("byte %d ^ %d", at, mask));
      xorByte(file, at, mask);
      const verificationResult result = checkDisc();
      xorByte(file, at, mask);
      EXPECT_NE(result.Summary.Outcome, "verified");
      ASSERT_EQ(result.Media.size(), 1u);
      EXPECT_EQ(result.Media[0].Outcome, "failed");
      EXPECT_EQ(codesOf(result.Media[0]), std::vector<std::string>{"checksum_mismatch:P000000001"});
    }
  }
}

}  // namespace
}  // namespace custodex
