// Helpers of the single-archive restore tests that need Linux: TAR streams made by GNU tar and by
// Python's tarfile, encryption by the `age` command (driven through a terminal by `expect`), side
// files written by `sha256sum`, and permission bits read with lstat.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "restore/single_restore_testkit.hpp"
#include "testing/age_tool.hpp"
#include "testing/process.hpp"
#include "testing/sha256sum.hpp"

namespace custodex::singletest {

using custodex::testing::sha256sumLine;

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

// Runs a shell command on a terminal under `expect`, answering every passphrase prompt of `age`.
inline void runWithAgePrompts(const std::string& shellCommand) {
  const auto result = custodex::testing::runWithAgePrompts({"sh", "-c", shellCommand}, kPassphrase);
  ASSERT_EQ(result.status, 0) << result.err;
}

}  // namespace custodex::singletest
