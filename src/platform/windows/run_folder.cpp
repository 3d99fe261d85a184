#include "platform/run_folder.hpp"

#include "platform/temp.hpp"

namespace custodex {

// Windows: a plain temporary folder of the run. The program is ended there by closing its windows,
// which runs the owner's removal; no later run looks for left folders.
struct runFolder::state {
  tempDir Folder;
};

runFolder::runFolder(std::unique_ptr<state> s) : s_(std::move(s)) {}
runFolder::runFolder(runFolder&&) noexcept = default;
runFolder& runFolder::operator=(runFolder&&) noexcept = default;
runFolder::~runFolder() = default;

const std::filesystem::path& runFolder::path() const { return s_->Folder.path(); }

Result<> runFolder::remove() { return s_->Folder.remove(); }

Result<runFolder> runFolder::make(std::string_view prefix) {
  auto s = std::make_unique<state>();
  s->Folder = TRY(tempDir::make({}, prefix));
  return runFolder(std::move(s));
}

void removeLeftRunFolders(std::string_view) {}

}  // namespace custodex
