/*
 * Merges two sources into one map keyed by path: first the manifest's packages for the disc, then
 * the lines of its checksum file. The order matters, because the first entry for a path keeps its
 * size and a later one may only repeat its digest. One bad line fails the whole call. Numbers are
 * given last, once the map holds every path.
 */
#include "verify/diagnostic_files.hpp"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

#include "base/bytes.hpp"
#include "media/checksums.hpp"
#include "names/paths.hpp"
#include "package/metadata.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

// Digest, two spaces, a path of at least one byte.
constexpr std::size_t kDigestLength = 64;
// 64 + 2 + 1 = 67 bytes.
constexpr std::size_t kShortestLine = kDigestLength + 3;

class expectedList {
 public:
  Result<> add(std::string path, std::int64_t size, std::string sha256) {
    const auto [at, inserted] = files_.try_emplace(std::move(path), referenceFile{});
    referenceFile& file = at->second;
    if (inserted) {
      // The path was moved into the map's key, so its text is taken from there.
      file.Path = at->first;
      file.SizeBytes = size;
      file.Sha256 = std::move(sha256);
      return {};
    }
    // The package's size stays; the list can only agree with it.
    if (file.Sha256 != sha256) return Error("conflicting_checksums");
    return {};
  }

  // std::map keeps the paths in byte order already.
  std::vector<referenceFile> numbered() && {
    std::vector<referenceFile> out;
    out.reserve(files_.size());
    for (auto& [path, file] : files_) {
      // The size is read before the push, so the first file gets number 1.
      file.ID = referenceFileID(out.size() + 1);
      out.push_back(std::move(file));
    }
    return out;
  }

 private:
  std::map<std::string, referenceFile, std::less<>> files_;
};

Result<> addListLine(expectedList& expected, std::string_view line) {
  // A list with CRLF line ends leaves a '\r' here; it belongs neither to the path nor to the
  // length limits below.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() > kChecksumLineLimit || line.size() < kShortestLine) return Error("invalid_checksum_list");
  const std::string_view digest = line.substr(0, kDigestLength);
  if (!validDigest(digest) || line.substr(kDigestLength, 2) != "  ") return Error("invalid_checksum_list");
  const std::string_view path = line.substr(kDigestLength + 2);
  if (!validatePath(path, false)) return Error("invalid_checksum_path");
  return expected.add(std::string(path), -1, std::string(digest));
}

}  // namespace

Result<std::vector<referenceFile>> diagnosticFiles(const std::filesystem::path& source, std::int64_t disc,
                                                   const jobManifest& manifest) {
  expectedList expected;
  for (const packageInfo& package : manifest.Packages)
    if (package.Disc == disc)
      TRY(expected.add(std::string(kPackageFolder) + package.Name, package.SizeBytes, package.Sha256));

  Result<Bytes> list = readBoundedFile(source / pathFromText(kChecksumFileName), kChecksumListLimit);
  if (!list && !isNotExist(list.error())) return std::unexpected(list.error());
  if (list) {
    std::string_view rest = asText(*list);
    while (!rest.empty()) {
      // A last line without '\n' gives npos: substr takes all that remains and rest becomes empty,
      // where npos + 1 would wrap to 0 and repeat the line forever. A blank line between others is
      // too short and fails the list.
      const std::size_t end = rest.find('\n');
      TRY(addListLine(expected, rest.substr(0, end)));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  return std::move(expected).numbered();
}

}  // namespace custodex
