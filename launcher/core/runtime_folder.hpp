// Folders and files of the runtime on disk: the private temporary folder of one run, its removal,
// and the files the launcher writes into a runtime at every start.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/environment.hpp"
#include "core/result.hpp"

namespace custodex::launcher {

// Removes `path` and everything below it. Links are removed as links, never followed, so a link
// planted in the folder cannot make the removal reach anything outside it.
Result<> removeTree(const std::filesystem::path& path);

// A fresh folder "custodex-runtime-XXXXXX" (mode 0700) under TMPDIR, else /tmp; removed with its
// content when its owner goes away.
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
  explicit temporaryRuntime(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

// Writes `content` as the file `name` in `folder` (mode 0600), replacing an earlier file. The new
// file is created exclusively and without following links, so a link left in a reused runtime
// folder cannot redirect the write.
Result<> replaceRuntimeFile(const std::filesystem::path& folder, std::string_view name, std::string_view content);

}  // namespace custodex::launcher
