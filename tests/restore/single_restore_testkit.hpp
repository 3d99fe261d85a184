// Helpers of the single-archive restore tests: scratch folders, files and trees read back with the
// standard library, TAR streams made by GNU tar and by Python's tarfile, encryption by the `age`
// command (driven through a terminal by `expect`) or, where a case needs many archives, by our own
// encryptor at a cheap work factor, and side files written by `sha256sum`.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.hpp"
#include "base/io.hpp"
#include "formats/age/age.hpp"
#include "formats/age/scrypt_stanza.hpp"
#include "formats/crypto/crypto.hpp"
#include "platform/dir.hpp"
#include "platform/paths.hpp"
#include "platform/temp.hpp"
#include "testing/age_tool.hpp"
#include "testing/digest.hpp"
#include "testing/files.hpp"
#include "testing/process.hpp"
#include "testing/scratch.hpp"
#include "testing/sha256sum.hpp"

namespace custodex::singletest {

namespace fs = std::filesystem;

using custodex::testing::contentOf;
using custodex::testing::digestOf;
using custodex::testing::readFile;
using custodex::testing::scratch;
using custodex::testing::sha256sumLine;
using custodex::testing::writeFile;

// Not ASCII on purpose: the passphrase must reach the decryption as the same UTF-8 bytes.
inline constexpr std::string_view kPassphrase = "Staré heslo archívu 2019";
inline constexpr std::string_view kWorkPrefix = ".Custodex-rozpracovane-";
inline constexpr std::string_view kOutputPrefix = "Custodex-obnova-";

// A tree as the tests write it: every item by its relative path, folders as "<folder>" and files as
// their content.
using tree = std::map<std::string, std::string>;

// How a file shows in a listing: its size and digest, short enough to read in a failure message.
inline std::string fileNote(std::string_view content) {
  return "file " + std::to_string(content.size()) + " B " + digestOf(content).substr(0, 16);
}

// The listing that a tree of expected items gives.
inline tree listingOf(const tree& items) {
  tree out;
  for (const auto& [name, content] : items) out[name] = content == "<folder>" ? content : fileNote(content);
  return out;
}

// The listing of everything below a folder on disk; links and other kinds show as what they are.
inline tree treeOf(const fs::path& root) {
  tree out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), root).generic_string();
    const fs::file_status status = it->symlink_status();
    if (fs::is_symlink(status))
      out[name] = "<link>";
    else if (fs::is_directory(status))
      out[name] = "<folder>";
    else if (fs::is_regular_file(status))
      out[name] = fileNote(readFile(it->path()));
    else
      out[name] = "<other>";
  }
  return out;
}

// Writes the tree below root (which may exist already).
inline void makeTree(const fs::path& root, const tree& items) {
  fs::create_directories(root);
  for (const auto& [name, content] : items) {
    if (content == "<folder>")
      fs::create_directories(root / name);
    else
      writeFile(root / name, content);
  }
}

inline std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

inline std::uint32_t modeOf(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat " + path.string());
  return st.st_mode & 07777;
}

// Runs a tool that must succeed.
inline void runTool(const std::string& program, const std::vector<std::string>& args) {
  const auto result = custodex::testing::runProcess(program, args);
  ASSERT_EQ(result.status, 0) << program << ": " << result.err;
}

// The folder's contents as GNU tar archives them when told "." (every name starts with "./").
inline void gnuTar(const fs::path& folder, const fs::path& tarPath, bool pax) {
  std::vector<std::string> args;
  if (pax) args.push_back("--format=posix");
  for (const char* a : {"-C", folder.c_str(), "-cf", tarPath.c_str(), "."}) args.emplace_back(a);
  runTool("tar", args);
}

// One entry written by Python's tarfile, for what GNU tar will not put into an archive as it stands.
// Kind: 'f' file with Data, 'd' folder, 's' symbolic link to Data, 'h' hard link to Data, 'p' named
// pipe, 'H' a file header claiming Data bytes with no data after it (the stream ends there).
struct pyEntry {
  char Kind = 'f';
  std::string Name;
  std::string Data;
};

// Writes several archives in one run of the interpreter, whose start costs more than the archives.
inline void pythonTars(const std::vector<std::pair<fs::path, std::vector<pyEntry>>>& archives) {
  static constexpr std::string_view kScript = R"(
import io, sys, tarfile

def write(out, items):
    with open(out, 'wb') as raw:
        tar = tarfile.open(fileobj=raw, mode='w', format=tarfile.PAX_FORMAT)
        for kind, name, data in items:
            info = tarfile.TarInfo(name)
            info.mtime = 1600000000
            info.mode = 0o644
            if kind == 'f':
                body = data.encode('utf-8', 'surrogateescape')
                info.size = len(body)
                tar.addfile(info, io.BytesIO(body))
            elif kind == 'd':
                info.type = tarfile.DIRTYPE
                tar.addfile(info)
            elif kind in 'sh':
                info.type = tarfile.SYMTYPE if kind == 's' else tarfile.LNKTYPE
                info.linkname = data
                tar.addfile(info)
            elif kind == 'p':
                info.type = tarfile.FIFOTYPE
                tar.addfile(info)
            elif kind == 'H':
                info.size = int(data)
                raw.write(info.tobuf(tarfile.PAX_FORMAT))
                return
        tar.close()

args = sys.argv[1:]
while args:
    end = args.index('--')
    out, flat = args[0], args[1:end]
    write(out, [tuple(flat[i:i + 3]) for i in range(0, len(flat), 3)])
    args = args[end + 1:]
)";
  std::vector<std::string> args = {"-c", std::string(kScript)};
  for (const auto& [path, entries] : archives) {
    args.push_back(path.string());
    for (const pyEntry& e : entries) {
      args.push_back(std::string(1, e.Kind));
      args.push_back(e.Name);
      args.push_back(e.Data);
    }
    args.push_back("--");
  }
  runTool("python3", args);
}

inline void pythonTar(const fs::path& tarPath, const std::vector<pyEntry>& entries) {
  pythonTars({{tarPath, entries}});
}

// Encrypts a file into a new one with our encryptor at a low scrypt cost, streaming in large blocks.
// The restore accepts any work factor up to 20, so these archives differ from the command's ones
// only in the seconds they save.
inline constexpr unsigned kCheapWorkFactor = 10;

inline void encryptCheaply(const fs::path& plainPath, const fs::path& agePath) {
  auto run = [&]() -> Result<> {
    fileHandle in = TRY(openRead(plainPath));
    fileHandle out = TRY(createExclusive(agePath));
    age::fileKey key{};
    TRY(crypto::randomBytes(key));
    const age::stanza s = TRY(age::scryptStanza(key, kPassphrase, kCheapWorkFactor));
    auto enc = TRY(age::encryptor::openWithStanzas(out, key, std::span(&s, 1)));
    Bytes buffer(1 << 20);
    TRY(copyBytes(enc, in, -1, buffer));
    TRY(enc.close());
    return out.close();
  };
  const Result<> done = run();
  ASSERT_TRUE(done.has_value()) << done.error().message();
}

// Runs a shell command on a terminal under `expect`, answering every passphrase prompt of `age`.
inline void runWithAgePrompts(const std::string& shellCommand) {
  const auto result = custodex::testing::runWithAgePrompts({"sh", "-c", shellCommand}, kPassphrase);
  ASSERT_EQ(result.status, 0) << result.err;
}

}  // namespace custodex::singletest
