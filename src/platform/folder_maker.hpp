// Making the folders of many files below one handle, each folder once. An archive names a file's
// folder again for every file in it; asking the file system each time costs several confined opens
// per file, so the folders already made (or found to be real folders) are remembered instead.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "platform/dir.hpp"

namespace custodex {

class folderMaker {
 public:
  // The handle must outlive the maker. Only this maker may remove folders below it while it is in
  // use; a folder it remembers is not looked at again.
  explicit folderMaker(const dirHandle& dir, std::uint32_t mode = kDirMode) : dir_(dir), mode_(mode) {}

  // Makes the "/"-separated folder and its missing parents, as makeDirs does.
  Result<> make(std::string_view folder);
  // Makes the folder that holds the "/"-separated path; nothing for a top-level name.
  Result<> makeParentOf(std::string_view path);

 private:
  const dirHandle& dir_;
  std::uint32_t mode_;
  std::set<std::string, std::less<>> made_;  // with every folder, all of its parents
};

}  // namespace custodex
