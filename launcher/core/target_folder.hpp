// The folder that receives the unpacked runtime, held open so that every folder and file is made
// relative to it, one component at a time, never through a link: whatever already lies in the
// folder, nothing can be written outside it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/descriptor.hpp"
#include "core/result.hpp"

namespace custodex::launcher {

class targetFolder {
 public:
  static Result<targetFolder> open(const std::filesystem::path& folder);

  // Makes the folder and its missing parents with mode 0700.
  Result<> makeFolders(const std::vector<std::string>& components);
  // Makes the missing parents (0700) and creates the file, which must not exist yet, for writing.
  Result<descriptor> createFile(const std::vector<std::string>& components, mode_t mode);
  // "<folder>/<components>" for messages.
  std::string describe(const std::vector<std::string>& components) const;

 private:
  targetFolder(descriptor fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  // Opens the folder named by the first `count` components, making the missing ones.
  Result<descriptor> openFolder(const std::vector<std::string>& components, std::size_t count);

  descriptor fd_;
  std::string path_;
};

}  // namespace custodex::launcher
