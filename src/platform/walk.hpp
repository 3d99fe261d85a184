// Ordered tree walks through a confined handle: the start first, then depth first, each folder's
// entries sorted by their name's bytes (UTF-8 on Windows), each folder before its contents. Links are
// reported, never followed: on Linux a symbolic link; on Windows a symbolic link, a junction or any
// other reparse point, all reported as a link. Each folder is opened relative to the one before it
// (openat2 on Linux, NtCreateFile on Windows), refusing a link that took its place after it was
// looked at. The same order and the same errors on both systems (walk.cpp; the system calls in
// linux/walk.cpp and windows/walk.cpp).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/result.hpp"
#include "platform/dir.hpp"
#include "platform/info.hpp"

namespace custodex {

struct walkEntry {
  // "/"-separated, relative to the handle: the start as given ("." for the handle's own folder),
  // then start/name/... ("name/..." below ".").
  std::string Path;
  // Without following links. Left empty when the entry could not be looked at.
  std::optional<fileInfo> Info;
};

enum class walkStep { proceed, skipFolder };

// Called for each entry. `err` is set when the entry could not be looked at, or when a folder's
// entries could not be listed (the folder is then reported a second time, with the error). An
// error returned by the visitor ends the walk and is its result; skipFolder on a folder skips its
// contents.
using walkVisitor = std::function<Result<walkStep>(const walkEntry& entry, const std::optional<Error>& err)>;

Result<> walkTree(const dirHandle& root, const std::filesystem::path& start, const walkVisitor& visit);

}  // namespace custodex
