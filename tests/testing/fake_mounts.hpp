// A Linux mount table and /sys/dev/block tree written into a folder, so that chosen folders count
// as optical media. Each mount gets its own device number; optical ones are of SCSI type 5, the
// others of type 0 (a disk).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/linux/optical.hpp"
#include "testing/files.hpp"

namespace custodex::testing {

class fakeMountTable {
 public:
  explicit fakeMountTable(const std::filesystem::path& folder) : folder_(folder) {
    std::filesystem::create_directories(folder_ / "block");
    mount("/", false);
  }

  void mount(const std::filesystem::path& point, bool optical) {
    const std::string device = (optical ? "11:" : "8:") + std::to_string(next_++);
    writeFile(folder_ / "block" / device / "device" / "type", optical ? "5\n" : "0\n");
    table_ += std::to_string(20 + next_) + " 1 " + device + " / " + escape(point.native()) +
              " rw,relatime shared:1 - ext4 /dev/x rw\n";
    writeFile(folder_ / "mountinfo", table_);
  }

  // Any line the kernel could write, verbatim.
  void addLine(std::string_view line) {
    table_ += std::string(line) + "\n";
    writeFile(folder_ / "mountinfo", table_);
  }

  linux_optical::opticalLocations locations() const { return {folder_ / "mountinfo", folder_ / "block"}; }

  // How the kernel writes a mount point: octal escapes for space, tab, newline and backslash.
  static std::string escape(std::string_view point) {
    std::string out;
    for (char c : point) {
      if (c == ' ')
        out += "\\040";
      else if (c == '\t')
        out += "\\011";
      else if (c == '\n')
        out += "\\012";
      else if (c == '\\')
        out += "\\134";
      else
        out += c;
    }
    return out;
  }

 private:
  std::filesystem::path folder_;
  std::string table_;
  int next_ = 0;
};

}  // namespace custodex::testing
