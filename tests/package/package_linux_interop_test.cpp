// Our packages against tools that we did not write: GNU tar, bsdtar and Python's tarfile list and
// extract them, the `age` command decrypts the encrypted ones, sha256sum checks the digests we
// report. Names are chosen to be awkward: diacritics, a long ASCII name that needs the ustar prefix,
// a long name outside ASCII that needs a pax record, an empty file, deep folders, a split file.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "package/package_writer.hpp"
#include "package/writer_testkit.hpp"
#include "testing/age_tool.hpp"
#include "testing/process.hpp"

namespace custodex {
namespace {

using namespace writertest;
using custodex::testing::runProcess;

// Every tool runs in a UTF-8 locale, so that none of them rewrites names outside ASCII.
custodex::testing::ProcessResult run(const std::vector<std::string>& command) {
  std::vector<std::string> args = {"LC_ALL=C.UTF-8"};
  args.insert(args.end(), command.begin(), command.end());
  return runProcess("env", args);
}

// Lists the archive on standard output, one name a line, then extracts it: one interpreter start
// per package.
constexpr std::string_view kPythonTar = R"(
import sys, tarfile
with tarfile.open(sys.argv[1]) as t:
    print('\n'.join(t.getnames()))
    t.extractall(sys.argv[2], **({'filter': 'data'} if hasattr(tarfile, 'data_filter') else {}))
)";

struct tarTool {
  std::string Name;
  // Extracts the archive into the target folder and returns the names the tool listed, in order.
  std::vector<std::string> (*ListAndExtract)(const fs::path& tarFile, const fs::path& target);
};

std::vector<std::string> succeeded(const custodex::testing::ProcessResult& result, const std::string& what) {
  EXPECT_EQ(result.status, 0) << what << ": " << result.err;
  EXPECT_EQ(result.err, "") << what;
  std::vector<std::string> names;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    // Folders are stored without a trailing "/"; some tools print one.
    if (line.size() > 1 && line.back() == '/') line.pop_back();
    names.push_back(line);
  }
  return names;
}

template <const char* Program>
std::vector<std::string> withTarCommand(const fs::path& tarFile, const fs::path& target) {
  fs::create_directories(target);
  succeeded(run({Program, "-x", "-C", target.string(), "-f", tarFile.string()}), Program);
  return succeeded(run({Program, "-tf", tarFile.string()}), Program);
}

std::vector<std::string> withPython(const fs::path& tarFile, const fs::path& target) {
  fs::create_directories(target);
  return succeeded(run({"python3", "-c", std::string(kPythonTar), tarFile.string(), target.string()}), "python3");
}

constexpr char kGnuTar[] = "tar";
constexpr char kBsdtar[] = "bsdtar";

const std::vector<tarTool>& tools() {
  static const std::vector<tarTool> all = {
      {"GNU tar", &withTarCommand<kGnuTar>},
      {"bsdtar", &withTarCommand<kBsdtar>},
      {"python tarfile", &withPython},
  };
  return all;
}

// What the selection holds, by archive path: file contents, and folders.
struct sourceTree {
  fs::path Root;
  std::map<std::string, std::string> Files;
  std::vector<std::string> Folders;

  void file(const std::string& path, std::string content) {
    writeFile(Root.parent_path() / path, content);
    Files[path] = std::move(content);
  }
};

// Each package's TAR stream is listed and extracted by every tool into a folder of its own; every
// entry must come out byte for byte, and the parts of the split file must join to the file.
void checkArchive(const sourceTree& tree, const std::vector<writtenPackage>& written,
                  const std::vector<fs::path>& tarFiles, const fs::path& work) {
  for (const tarTool& tool : tools()) {
    SCOPED_TRACE(tool.Name);
    std::map<std::string, std::map<std::int64_t, std::string>> partsByPath;
    for (std::size_t i = 0; i < tarFiles.size(); ++i) {
      SCOPED_TRACE(tarFiles[i].filename().string());
      const fs::path target = work / tool.Name / std::to_string(i + 1);
      const std::vector<std::string> listed = tool.ListAndExtract(tarFiles[i], target);
      const packageManifest record = parseRecord(readFile(target / ".custodex" / "package.json"));
      EXPECT_EQ(record.PackageIndex, written[i].Info.Index);

      std::vector<std::string> expectedNames;
      for (const contentEntry& e : record.Entries) {
        expectedNames.push_back(e.StoredPath);
        const fs::path out = target / e.StoredPath;
        if (e.Kind == kEntryDirectory) {
          EXPECT_TRUE(fs::is_directory(out)) << e.StoredPath;
          continue;
        }
        const std::string data = readFile(out);
        EXPECT_EQ(digestOf(data), e.Sha256) << e.StoredPath;
        if (e.Kind == kEntryFile) {
          EXPECT_EQ(data, tree.Files.at(e.Path)) << e.Path;
        } else {
          partsByPath[e.Path][e.Part] = data;
        }
      }
      expectedNames.push_back(".custodex/package.json");
      EXPECT_EQ(listed, expectedNames);
    }
    for (const auto& [path, parts] : partsByPath) {
      std::string joined;
      for (const auto& [number, data] : parts) joined += data;
      EXPECT_GE(parts.size(), 2u) << path;
      EXPECT_EQ(joined, tree.Files.at(path)) << path;
    }
    for (const std::string& folder : tree.Folders) {
      bool extracted = false;
      for (std::size_t i = 0; i < tarFiles.size(); ++i)
        extracted = extracted || fs::is_directory(work / tool.Name / std::to_string(i + 1) / folder);
      EXPECT_TRUE(extracted) << folder;
    }
  }
}

void checkDigestsWithSha256sum(const std::vector<writtenPackage>& written) {
  for (const writtenPackage& p : written) {
    const auto result = run({"sha256sum", p.File.string()});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.substr(0, 64), p.Info.Sha256);
    EXPECT_EQ(static_cast<std::int64_t>(fs::file_size(p.File)), p.Info.SizeBytes);
  }
}

TEST(PackageInterop, StandardPackagesAreReadByTarBsdtarAndPython) {
  const tempDir dir = scratch();
  sourceTree tree{dir.path() / "in" / "data", {}, {}};
  tree.file("data/Dokumenty/Účtovníctvo 2024/Faktúra č. 1 – žltý kôň.txt", "Príliš žltý kôň úpel ďábelské ódy.\n");
  const std::string longFolder = "data/" + std::string(60, 'a');
  tree.file(longFolder + "/" + std::string(150 - longFolder.size() - 1, 'b'), contentOf(1'000, 1));
  std::string wide = "data/";
  for (int i = 0; i < 60; ++i) wide += "ž";
  tree.file(wide + ".txt", contentOf(3'000, 2));
  tree.file("data/prázdny.txt", "");
  std::string deep = "data";
  for (int i = 1; i <= 12; ++i) deep += "/úroveň " + std::to_string(i);
  tree.file(deep + "/hlboký súbor.txt", contentOf(600, 3));
  tree.file("data/veľký.bin", contentOf(50'000, 4));
  tree.Folders = {"data", "data/Dokumenty/Účtovníctvo 2024", longFolder, deep};

  const sourcePlan plan = scan({tree.Root});
  const auto packages = planAndHash(plan, false, 16'384);
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  const auto written = writeArchive(plan, packages, out, false, 16'384);
  ASSERT_GE(written.size(), 5u);

  std::vector<fs::path> tarFiles;
  for (const writtenPackage& p : written) tarFiles.push_back(p.File);
  checkDigestsWithSha256sum(written);
  checkArchive(tree, written, tarFiles, dir.path() / "extracted");
}

// Runs `age -d` on a terminal, answering its passphrase prompt; returns its exit status.
int decryptWithAge(const fs::path& in, const fs::path& out) {
  const auto result = custodex::testing::runWithAgePrompts({"age", "-d", "-o", out.string(), in.string()}, kPassphrase);
  EXPECT_EQ(result.err, "");
  return result.status;
}

TEST(PackageInterop, PrivatePackagesDecryptWithAgeAndAreReadByTarBsdtarAndPython) {
  // Each package costs a second of key derivation on each side: three packages, no more.
  const tempDir dir = scratch();
  sourceTree tree{dir.path() / "in" / u8"dáta", {}, {}};
  tree.file("dáta/a-žltý kôň.txt", "Príliš žltý kôň úpel ďábelské ódy.\n");
  tree.file("dáta/b-prázdny.txt", "");
  tree.file("dáta/c-veľký.bin", contentOf(100'000, 5));
  tree.Folders = {"dáta"};

  const sourcePlan plan = scan({tree.Root});
  const auto packages = planAndHash(plan, true, 65'536);
  ASSERT_EQ(packages.size(), 3u);
  const fs::path out = dir.path() / "out";
  fs::create_directories(out);
  const auto written = writeArchive(plan, packages, out, true, 65'536);

  std::vector<fs::path> tarFiles;
  for (const writtenPackage& p : written) {
    EXPECT_EQ(p.File.extension(), ".age");
    const fs::path plain = dir.path() / (p.File.stem().string());
    ASSERT_EQ(decryptWithAge(p.File, plain), 0) << p.File;
    tarFiles.push_back(plain);
  }
  checkDigestsWithSha256sum(written);
  checkArchive(tree, written, tarFiles, dir.path() / "extracted");
}

}  // namespace
}  // namespace custodex
