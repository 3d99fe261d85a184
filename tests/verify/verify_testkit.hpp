// Helpers of the check tests: prepared disc folders from the reference fixtures, a fixture mount
// table and block device tree that make chosen folders count as optical media, and small
// tamperings of disc content.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "media/reference_testkit.hpp"
#include "verify/optical.hpp"
#include "verify/verification_session.hpp"

namespace custodex::verifytest {

using namespace referencetest;

// A mount table and a /sys/dev/block tree written into a folder. Each mount gets its own device
// number; optical ones are of SCSI type 5, the others of type 0 (a disk).
class fakeMounts {
 public:
  explicit fakeMounts(const fs::path& folder) : folder_(folder) {
    fs::create_directories(folder_ / "block");
    mount("/", false);
  }

  void mount(const fs::path& point, bool optical) {
    const std::string device = (optical ? "11:" : "8:") + std::to_string(next_++);
    writeFile(folder_ / "block" / device / "device" / "type", optical ? "5\n" : "0\n");
    table_ += std::to_string(20 + next_) + " 1 " + device + " / " + escape(point.string()) +
              " rw,relatime shared:1 - ext4 /dev/x rw\n";
    write();
  }

  // Any line the kernel could write, verbatim.
  void addLine(std::string_view line) {
    table_ += std::string(line) + "\n";
    write();
  }

  opticalLocations locations() const { return {folder_ / "mountinfo", folder_ / "block"}; }

  sourceKindFunc kind() const {
    return [where = locations()](const fs::path& path) { return platformSourceKind(path, where); };
  }

  // How the kernel writes a mount point: octal escapes for space, tab, newline and backslash.
  static std::string escape(std::string_view point) {
    std::string out;
    for (char c : point) {
      if (c == ' ') out += "\\040";
      else if (c == '\t') out += "\\011";
      else if (c == '\n') out += "\\012";
      else if (c == '\\') out += "\\134";
      else out += c;
    }
    return out;
  }

 private:
  void write() {
    std::ofstream out(folder_ / "mountinfo", std::ios::binary | std::ios::trunc);
    out << table_;
  }

  fs::path folder_;
  std::string table_;
  int next_ = 0;
};

// Flips every bit of one byte of a file in place.
inline void flipByte(const fs::path& path, std::int64_t offset) {
  std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
  f.seekg(offset);
  char c = 0;
  f.get(c);
  f.seekp(offset);
  f.put(static_cast<char>(~c));
  ASSERT_TRUE(f.good()) << path;
}

inline fs::path discDir(const preparedOutput& prepared, std::int64_t set, std::int64_t disc) {
  return preparedDiscDir(prepared.Output, prepared.Manifest, set, disc);
}

inline std::vector<std::string> codesOf(const verifiedMedium& medium) {
  std::vector<std::string> codes;
  for (const verificationIssue& issue : medium.Issues) codes.push_back(issue.Code + ":" + issue.FileID);
  return codes;
}

inline std::vector<std::string> outcomesOf(const std::vector<verificationAttempt>& attempts) {
  std::vector<std::string> outcomes;
  for (const verificationAttempt& a : attempts) {
    std::string codes;
    for (const std::string& c : a.Codes) codes += (codes.empty() ? "" : ",") + c;
    outcomes.push_back(a.Outcome + "(" + codes + ")");
  }
  return outcomes;
}

}  // namespace custodex::verifytest
