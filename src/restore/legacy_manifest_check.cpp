/*
 * Compares the manifest with the extraction in stages, leaving the costly one for last: counts,
 * then names and kinds in memory, then a walk of the folder, then the hashing of the files. The
 * listed entries go into a registry of their own, and both the extraction's registry and the
 * walked folder are held against it. The lookups run in one direction only, so the count
 * comparisons are needed to rule out extras on the other side. The first failure ends the check.
 */
#include "restore/legacy_manifest_check.hpp"

#include <limits>
#include <string_view>
#include <vector>

#include "base/format.hpp"
#include "base/operation_reader.hpp"
#include "formats/crypto/crypto.hpp"
#include "names/paths.hpp"
#include "package/metadata.hpp"
#include "platform/walk.hpp"
#include "restore/legacy_local_path.hpp"

namespace custodex {
namespace {

constexpr std::string_view kVerifying = "Overujem obnovené súbory";
constexpr std::size_t kReadBlock = std::size_t{1} << 20;

// Registers what the manifest lists, as the extraction registered what the archive holds, and
// checks each file's record against the file that was extracted. Returns the sum of the sizes.
Result<std::int64_t> registerListed(const manifest& listed, const extractedSizes& sizes, pathRegistry& registry) {
  for (const std::string& folder : listed.Directories) {
    TRY(validatePath(folder, false));
    TRY(registry.add(folder, true));
  }
  std::int64_t total = 0;
  for (const manifestFile& file : listed.Files) {
    TRY(validatePath(file.Path, false));
    TRY(registry.add(file.Path, false));
    if (!validDigest(file.SHA256) || file.Size < 0) return errorf("Chybný manifest pre %q", file.Path);
    // The sizes are keyed by the exact archive path, so a name that differs only in letter case
    // counts as missing.
    const auto found = sizes.find(file.Path);
    if (found == sizes.end() || found->second != file.Size)
      return errorf("Manifest: chýbajúci súbor alebo nezhoda veľkosti %q", file.Path);
    // The sum itself could overflow, so the room left is compared instead: with a total of 10, the
    // largest size accepted is the maximum less 10. This relies on the check above that no size is
    // negative.
    if (file.Size > std::numeric_limits<std::int64_t>::max() - total)
      return Error("Manifest: súčet veľkostí je príliš veľký");
    total += file.Size;
  }
  return total;
}

// Every name the manifest's registry holds: each listed path and the folders it implies.
std::vector<std::string_view> registeredNames(const manifest& listed) {
  // The views point into the strings of listed, which must outlive the result.
  std::vector<std::string_view> names;
  const auto addWithParents = [&](std::string_view path) {
    // For "a/b/c" this adds "a" and "a/b" before the whole path. Parents shared by several paths
    // are added again each time, which only repeats a lookup.
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
      names.push_back(path.substr(0, slash));
    names.push_back(path);
  };
  for (const std::string& folder : listed.Directories) addWithParents(folder);
  for (const manifestFile& file : listed.Files) addWithParents(file.Path);
  return names;
}

// A folder the manifest only implies was not listed by whoever wrote it, so the manifest is not the
// complete description it claims to be.
Result<> compareEntries(const manifest& listed, const pathRegistry& expected, const pathRegistry& extracted) {
  for (const std::string_view name : registeredNames(listed)) {
    const pathRecord* want = expected.find(name);
    if (want == nullptr) return errorf("Manifest: nezhoda položky %q", name);
    if (want->Dir && !want->Explicit) return errorf("Manifest: chýbajúci priečinok %q", want->Name);
    // Finding a record is not enough: the spelling stored in it is compared too, so an entry found
    // under another spelling does not pass.
    const pathRecord* got = extracted.find(want->Name);
    if (got == nullptr || got->Name != want->Name || got->Dir != want->Dir)
      return errorf("Manifest: nezhoda položky %q", want->Name);
  }
  return {};
}

// Nothing may stand in the work folder that the manifest does not list, whatever put it there.
Result<> compareWorkFolder(const Context& ctx, const dirHandle& dir, const pathRegistry& expected) {
  std::size_t items = 0;
  TRY(walkTree(dir, ".", [&](const walkEntry& entry, const std::optional<Error>& err) -> Result<walkStep> {
    TRY(ctx.err());
    if (err) return *err;
    // The root of the walk is the work folder itself, which is no listed entry and must stay out
    // of the count.
    if (entry.Path == ".") return walkStep::proceed;
    ++items;
    const pathRecord* want = expected.find(entry.Path);
    const fileInfo& info = *entry.Info;
    const bool known =
        want != nullptr && want->Name == entry.Path && (want->Dir ? info.isDirectory() : info.isRegular());
    if (!known) return errorf("Manifest: neočakávaná obnovená položka %q", entry.Path);
    return walkStep::proceed;
  }));
  // The walk refuses what is not expected; the count reveals what is missing. With three entries
  // expected and two found, both may match, yet 2 is not 3.
  if (items != expected.size()) return Error("Manifest: obnovené súbory alebo priečinky nie sú úplné");
  return {};
}

// One checker serves all files of a run, so that done_ grows across them towards total_ and the
// buffer is allocated once. It keeps references to the context, folder and progress function,
// which must outlive it.
class fileChecker {
 public:
  fileChecker(const Context& ctx, const dirHandle& dir, const progressFunc& progress, std::int64_t total)
      : ctx_(ctx), dir_(dir), progress_(progress), total_(total), buffer_(kReadBlock) {}

  Result<> check(const manifestFile& file) {
    report(file.Path);
    const std::optional<std::filesystem::path> local = legacyLocalPath(file.Path);
    if (!local) return mismatchedKind(file);
    // The kind is read without following links, so a symbolic link to a matching file is still
    // refused.
    const fileInfo info = TRY(lstatAt(dir_, *local));
    if (!info.isRegular() || info.Size != file.Size) return mismatchedKind(file);

    fileHandle in = TRY(openRead(dir_, *local));
    operationReader reader(ctx_, in, [&](std::int64_t n) {
      done_ += n;
      report(file.Path);
    });
    crypto::Sha256 sha;
    // The result is held instead of being returned at once through TRY, so that the file is closed
    // on a failed read too and both errors are reported together.
    const Result<std::int64_t> read = hashAll(reader, sha);
    if (auto err = joinErrors({errorOf(read), errorOf(in.close())})) return *err;
    // The bytes read are counted again because the file may have changed since its size was looked
    // up. Dereferencing read is valid only after the error check above.
    if (*read != file.Size || hexEncode(sha.finish()) != file.SHA256)
      return errorf("SHA-256 obnoveného súboru nesúhlasí s manifestom: %q", file.Path);
    return {};
  }

 private:
  static Error mismatchedKind(const manifestFile& file) {
    return errorf("Obnovený súbor má inú veľkosť alebo typ: %q", file.Path);
  }

  Result<std::int64_t> hashAll(Reader& reader, crypto::Sha256& sha) {
    std::int64_t count = 0;
    for (;;) {
      const std::size_t n = TRY(reader.read(buffer_));
      if (n == 0) return count;
      sha.update(ByteView(buffer_).first(n));
      count += static_cast<std::int64_t>(n);
    }
  }

  void report(const std::string& path) {
    reportProgress(progress_, {.Activity = std::string(kVerifying), .Path = path, .Done = done_, .Total = total_});
  }

  const Context& ctx_;
  const dirHandle& dir_;
  const progressFunc& progress_;
  const std::int64_t total_;
  std::int64_t done_ = 0;
  Bytes buffer_;
};

}  // namespace

Result<> verifyManifest(const Context& ctx, const dirHandle& dir, const extractedSizes& sizes,
                        const pathRegistry& extracted, const progressFunc& progress, const manifest& listed) {
  // registerListed looks up each listed file in sizes but never the reverse; the equal count is
  // what exposes an extracted file that the manifest leaves out.
  if (listed.Files.size() != sizes.size()) return Error("Manifest nesúhlasí: neúplný alebo nadbytočný zoznam súborov");
  pathRegistry expected;
  const std::int64_t total = TRY(registerListed(listed, sizes, expected));
  // compareEntries only asks whether listed names were extracted, so a surplus folder would go
  // unnoticed there without this comparison.
  if (expected.size() != extracted.size()) return Error("Manifest nesúhlasí so zoznamom priečinkov");
  TRY(compareEntries(listed, expected, extracted));
  TRY(compareWorkFolder(ctx, dir, expected));

  fileChecker checker(ctx, dir, progress, total);
  for (const manifestFile& file : listed.Files) TRY(checker.check(file));
  return {};
}

}  // namespace custodex
