// Folders and files of the runtime on disk: the private temporary folder of one run, its removal,
// and the files the launcher writes into a runtime at every start.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/descriptor.hpp"
#include "core/environment.hpp"
#include "core/result.hpp"

namespace custodex::launcher {

// Removes `path` and everything below it. Links are removed as links, never followed, so a link
// planted in the folder cannot make the removal reach anything outside it.
Result<> removeTree(const std::filesystem::path& path);

// A fresh folder "custodex-runtime-XXXXXX" (mode 0700) under TMPDIR, else /tmp; removed with its
// content when its owner goes away.
//
// Only SIGKILL (or a machine switched off) can keep the owner from removing it, and a runtime is
// about 150 MB, often in memory where /tmp is a tmpfs. So the folder shows whether its run still
// lives: the folder itself is locked (flock) through a descriptor that the program inherits, and
// only then is the marker kInUseMarker written into it. A folder with the marker whose lock can be
// taken belongs to a run of which no process is left, and the next start removes it. A folder
// without the marker may be one that another run has only just made; it is left alone, as is
// everything of another user.
class temporaryRuntime {
 public:
  static Result<temporaryRuntime> make(const environmentList& own);
  temporaryRuntime(temporaryRuntime&& other) noexcept;
  temporaryRuntime& operator=(temporaryRuntime&&) = delete;
  temporaryRuntime(const temporaryRuntime&) = delete;
  temporaryRuntime& operator=(const temporaryRuntime&) = delete;
  ~temporaryRuntime();

  const std::filesystem::path& path() const { return path_; }

 private:
  temporaryRuntime(std::filesystem::path path, descriptor lock) : path_(std::move(path)), lock_(std::move(lock)) {}
  std::filesystem::path path_;
  descriptor lock_;  // the folder, locked; inherited by the program so that it holds the lock too
};

inline constexpr const char* kRuntimePrefix = "custodex-runtime-";
inline constexpr const char* kInUseMarker = ".custodex-run";
// The failure when TMPDIR (else /tmp) names no folder, followed by that path.
inline constexpr const char* kMissingTemporaryFolder = "Dočasný priečinok neexistuje: ";

// Removes the runtime folders in `base` that runs ended by SIGKILL left: this user's, marked, and
// unlocked (see temporaryRuntime). Best effort: a folder that cannot be looked at or removed stays.
void removeStaleRuntimes(const std::filesystem::path& base);

// TMPDIR of `own` made absolute, else /tmp.
Result<std::filesystem::path> temporaryBase(const environmentList& own);

// Writes `content` as the file `name` in `folder` (mode 0600), replacing an earlier file. The new
// file is created exclusively and without following links, so a link left in a reused runtime
// folder cannot redirect the write.
Result<> replaceRuntimeFile(const std::filesystem::path& folder, std::string_view name, std::string_view content);

}  // namespace custodex::launcher
