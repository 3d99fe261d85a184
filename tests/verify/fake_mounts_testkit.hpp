// Helper of the Linux check tests: the fixture mount table as the check sees it, in which chosen
// folders count as optical media.
#pragma once

#include <filesystem>
#include <string>

#include "testing/fake_mounts.hpp"
#include "verify/verify_testkit.hpp"

namespace custodex::verifytest {

// The fixture mount table as the check sees it: chosen folders count as optical media.
class fakeMounts : public testing::fakeMountTable {
 public:
  using fakeMountTable::fakeMountTable;

  sourceKindFunc kind() const {
    return [where = locations()](const fs::path& path) {
      return std::string(linux_optical::onOpticalMedium(path, where) ? kSourceOptical : kSourceFolder);
    };
  }
};

}  // namespace custodex::verifytest
