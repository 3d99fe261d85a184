// The private temporary folder of one run of the program (the icon that its screens and dialogs
// read), and what keeps such folders from piling up in the system's temporary folder.
//
// Linux: the folder is removed when its owner goes, and also when the program is ended by SIGINT,
// SIGTERM or SIGHUP (Ctrl+C, kill, a closed terminal, a logout): the signal first removes the folders
// of this kind and then ends the program as it would have without us. Only SIGKILL or a crash can
// leave one; so the run locks its folder (flock, released by the kernel when the run is gone) and
// marks it, and a later run removes the marked folders of this user whose lock it can take. A
// folder without the mark may have just been made by another run and is left alone.
// Windows: a plain temporary folder, removed by its owner.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "base/result.hpp"

namespace custodex {

class runFolder {
 public:
  // A fresh folder prefix<digits> (mode 0700) under tempRoot().
  static Result<runFolder> make(std::string_view prefix);

  runFolder(runFolder&&) noexcept;
  runFolder& operator=(runFolder&&) noexcept;
  runFolder(const runFolder&) = delete;
  runFolder& operator=(const runFolder&) = delete;
  // Removes what is left; errors of that removal cannot be reported (call remove() where they matter).
  ~runFolder();

  const std::filesystem::path& path() const;
  // Removes the folder with its contents; afterwards nothing is owned.
  Result<> remove();

  struct state;

 private:
  explicit runFolder(std::unique_ptr<state> s);
  std::unique_ptr<state> s_;
};

// Removes the folders prefix* under tempRoot() that ended runs left behind (see above). Best effort:
// what cannot be looked at or removed stays.
void removeLeftRunFolders(std::string_view prefix);

}  // namespace custodex
