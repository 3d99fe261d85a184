#include "create/source_fingerprint.hpp"

#include <cstdint>
#include <tuple>

#include "base/bytes.hpp"
#include "base/format.hpp"
#include "base/operation_reader.hpp"
#include "formats/crypto/crypto.hpp"
#include "formats/json/record.hpp"
#include "package/checked_source.hpp"
#include "package/exact_read.hpp"

namespace custodex {
namespace {

// One item as the fingerprint sees it. The keys are part of the fingerprint's definition and stay
// as they are.
struct fingerprintLine {
  std::int64_t Group = 0;
  std::string Original;
  std::string Archived;
  std::int64_t Size = 0;
  std::int64_t Modified = 0;
  std::int64_t Mode = 0;
  std::string SHA;

  static constexpr auto jsonMembers() {
    using L = fingerprintLine;
    return std::tuple(json::required("Group", &L::Group), json::required("Original", &L::Original),
                      json::required("Archived", &L::Archived), json::required("Size", &L::Size),
                      json::required("Modified", &L::Modified), json::required("Mode", &L::Mode),
                      json::required("SHA", &L::SHA));
  }
};

// The mode as one portable 32-bit number: the folder flag and the three special flags at fixed high
// bits, the permissions in the low nine, whatever the platform's own encoding.
constexpr std::uint32_t kModeFolder = 1u << 31;
constexpr std::uint32_t kModeSetUser = 1u << 23;
constexpr std::uint32_t kModeSetGroup = 1u << 22;
constexpr std::uint32_t kModeSticky = 1u << 20;

std::uint32_t portableMode(const fileInfo& info) {
  std::uint32_t mode = info.Mode & 0777;
  if (info.isDirectory()) mode |= kModeFolder;
  if (info.Mode & 04000) mode |= kModeSetUser;
  if (info.Mode & 02000) mode |= kModeSetGroup;
  if (info.Mode & 01000) mode |= kModeSticky;
  return mode;
}

fingerprintLine lineOf(const sourceItem& item) {
  return fingerprintLine{.Group = item.group,
                         .Original = item.original,
                         .Archived = item.name,
                         .Size = item.info.isDirectory() ? 0 : item.info.Size,
                         .Modified = item.info.modifiedUnixNanoseconds(),
                         .Mode = portableMode(item.info)};
}

// Bytes read so far over all files of one content pass, for progress.
struct contentPass {
  const Context& Ctx;
  const progressFunc& Progress;
  std::int64_t Total = 0;
  std::int64_t Done = 0;
  Bytes Buffer;  // allocated only for a content pass
};

// Reads the whole file through its scanned handle; returns its digest.
Result<crypto::Digest> contentDigest(contentPass& pass, const sourceItem& item) {
  fileHandle file = TRY(checkedSource(item));
  std::int64_t read = 0;
  operationReader reader(pass.Ctx, file, [&](std::int64_t n) {
    read += n;
    pass.Done += n;
    reportProgress(
        pass.Progress,
        progressEvent{
            .Activity = "Overujem zdrojové údaje", .Path = item.name, .Done = pass.Done, .Total = pass.Total});
  });
  crypto::Sha256 digest;
  for (;;) {
    const std::size_t n = TRY(reader.read(pass.Buffer));
    if (n == 0) break;
    digest.update(ByteView(pass.Buffer).first(n));
  }
  const Result<fileInfo> after = file.info();
  TRY(file.close());
  TRY(after);
  if (read != item.info.Size) return Error("Zdroj sa zmenil");
  // Written to while it was read: the digest may mix old and new bytes.
  if (!sameSizeAndTime(item.info, *after)) return errorf("Zdroj sa zmenil: %q", item.name);
  return digest.finish();
}

}  // namespace

Result<std::string> sourceFingerprint(const Context& ctx, const sourcePlan& plan, bool withContent,
                                      const progressFunc& progress, sourceDigests* digests) {
  contentPass pass{.Ctx = ctx, .Progress = progress, .Total = plan.bytes};
  if (withContent) pass.Buffer.resize(kSourceBlock);
  if (digests) digests->assign(withContent ? plan.items.size() : 0, std::nullopt);
  crypto::Sha256 fingerprint;
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    const sourceItem& item = plan.items[i];
    TRY(ctx.err());
    fingerprintLine line = lineOf(item);
    if (withContent && !item.info.isDirectory()) {
      const crypto::Digest digest = TRY(contentDigest(pass, item));
      line.SHA = hexEncode(digest);
      if (digests) (*digests)[i] = digest;
    }
    fingerprint.update(asBytes(compactJSON(line)));
    fingerprint.update(asBytes("\n"));
  }
  return hexEncode(fingerprint.finish());
}

}  // namespace custodex
