#include "platform/linux/optical.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "platform/optical.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace linux_optical {
namespace {

// Far beyond any real mount table, but a bound all the same.
constexpr std::int64_t kMountInfoLimit = 16 << 20;
// sysfs attributes claim one page.
constexpr std::int64_t kAttributeLimit = 4096;
// How much a read of a system file asks for at a time.
constexpr std::size_t kReadBlock = 64 << 10;
// The SCSI peripheral type of CD, DVD and BD drives.
constexpr std::string_view kOpticalDeviceType = "5";

struct mountLine {
  std::string Device;  // "major:minor"
  std::filesystem::path MountPoint;
};

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && isSpace(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !isSpace(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// The kernel writes space, tab, newline and backslash in mount points as octal escapes.
std::string decodeMountPoint(std::string_view field) {
  struct escape {
    std::string_view Code;
    char Character;
  };
  constexpr escape kEscapes[] = {{"\\040", ' '}, {"\\011", '\t'}, {"\\012", '\n'}, {"\\134", '\\'}};
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size();) {
    bool decoded = false;
    for (const escape& e : kEscapes) {
      if (field.substr(i, e.Code.size()) != e.Code) continue;
      out.push_back(e.Character);
      i += e.Code.size();
      decoded = true;
      break;
    }
    if (!decoded) out.push_back(field[i++]);
  }
  return out;
}

// A small file of the system read whole: a regular file by its own name (not a link to one),
// the very file that was looked at, and no longer than the limit. None when any of that fails:
// the callers take an unreadable table for "no optical media".
std::optional<Bytes> readSmallFile(const std::filesystem::path& path, std::int64_t limit) {
  const Result<fileInfo> before = lstatPath(path);
  if (!before || !before->isRegular() || before->Size > limit) return std::nullopt;
  Result<fileHandle> file = openRead(path);
  if (!file) return std::nullopt;
  const Result<fileInfo> opened = file->info();
  if (!opened || !opened->isRegular() || !sameFile(*before, *opened)) return std::nullopt;
  // The kernel's files claim a size of 0 or a page whatever they hold: read to the end, growing
  // the buffer as needed; one byte past the limit tells that the file is longer than allowed.
  const std::size_t wanted = static_cast<std::size_t>(limit) + 1;
  Bytes data(std::min(wanted, static_cast<std::size_t>(before->Size) + 1));
  std::size_t filled = 0;
  for (;;) {
    if (filled == data.size()) {
      if (filled == wanted) return std::nullopt;
      data.resize(std::min(wanted, filled + kReadBlock));
    }
    const Result<std::size_t> got = file->read(MutableByteView(data).subspan(filled));
    if (!got) return std::nullopt;
    if (*got == 0) break;
    filled += *got;
  }
  data.resize(filled);
  return data;
}

bool isDecimal(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Only "major:minor" may become part of a sysfs path.
bool isDeviceNumber(std::string_view text) {
  const std::size_t colon = text.find(':');
  return colon != std::string_view::npos && isDecimal(text.substr(0, colon)) && isDecimal(text.substr(colon + 1));
}

std::optional<std::vector<mountLine>> readMounts(const opticalLocations& where) {
  const std::optional<Bytes> data = readSmallFile(where.MountInfo, kMountInfoLimit);
  if (!data) return std::nullopt;
  std::vector<mountLine> mounts;
  std::string_view rest = asText(*data);
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    const std::vector<std::string_view> fields = fieldsOf(line);
    if (fields.size() < 7) continue;
    mounts.push_back({std::string(fields[2]), decodeMountPoint(fields[4])});
  }
  return mounts;
}

bool isOpticalDevice(const opticalLocations& where, const std::string& device) {
  if (!isDeviceNumber(device)) return false;
  const std::optional<Bytes> type = readSmallFile(where.SysDevBlock / device / "device" / "type", kAttributeLimit);
  if (!type) return false;
  std::string_view text = asText(*type);
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text == kOpticalDeviceType;
}

}  // namespace

bool onOpticalMedium(const std::filesystem::path& path, const opticalLocations& where) {
  const std::optional<std::vector<mountLine>> mounts = readMounts(where);
  if (!mounts) return false;
  const mountLine* holder = nullptr;
  for (const mountLine& mount : *mounts) {
    if (!pathInside(mount.MountPoint, path)) continue;
    // Among equally long mount points the later one was mounted over the earlier and is what the
    // path reaches.
    if (holder == nullptr || mount.MountPoint.native().size() >= holder->MountPoint.native().size()) holder = &mount;
  }
  return holder != nullptr && isOpticalDevice(where, holder->Device);
}

std::vector<std::filesystem::path> opticalDirectories(const opticalLocations& where) {
  std::vector<std::filesystem::path> roots;
  const std::optional<std::vector<mountLine>> mounts = readMounts(where);
  if (!mounts) return roots;
  for (const mountLine& mount : *mounts)
    if (isOpticalDevice(where, mount.Device)) roots.push_back(mount.MountPoint);
  return roots;
}

}  // namespace linux_optical

bool onOpticalMedium(const std::filesystem::path& path) { return linux_optical::onOpticalMedium(path, {}); }

std::vector<std::filesystem::path> opticalDirectories() { return linux_optical::opticalDirectories({}); }

}  // namespace custodex
