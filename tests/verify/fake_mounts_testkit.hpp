// Helper of the check tests: a mount table of the test's own, in which chosen folders count as
// optical media, handed to the check as its source kind. It is the same on both systems; reading the
// system's own table (Linux's mountinfo, Windows' drive types) is tested in the platform tests.
#pragma once

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "verify/verify_testkit.hpp"

namespace custodex::verifytest {

class fakeMounts {
 public:
  // The folder is where a system table would be written; this one lives in memory.
  explicit fakeMounts(const fs::path&) {}

  // Mounts a medium at `point`; a later mount at the same point covers the earlier one.
  void mount(const fs::path& point, bool optical) { mounts_.push_back({point.lexically_normal(), optical}); }

  // A path lies on the medium of its deepest mount point, the latest of equal ones; outside every
  // mount it lies on the system's disk.
  sourceKindFunc kind() const {
    return [mounts = mounts_](const fs::path& path) {
      const fs::path normal = path.lexically_normal();
      std::size_t depth = 0;
      bool optical = false;
      for (const mountPoint& m : mounts) {
        const auto [point, at] = std::mismatch(m.Point.begin(), m.Point.end(), normal.begin(), normal.end());
        if (point != m.Point.end() && !point->empty()) continue;  // not below this point
        const auto components = static_cast<std::size_t>(std::distance(m.Point.begin(), m.Point.end()));
        if (components < depth) continue;
        depth = components;
        optical = m.Optical;
      }
      return std::string(optical ? kSourceOptical : kSourceFolder);
    };
  }

 private:
  struct mountPoint {
    fs::path Point;
    bool Optical = false;
  };
  std::vector<mountPoint> mounts_;
};

}  // namespace custodex::verifytest
