// Helper of the Linux platform tests: work done as an ordinary user when the tests run as root.
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace custodex::testing {

// Runs `work` in a child process as the ordinary user "nobody" when the tests run as root (root
// passes every permission check, which would hide what an ordinary user meets). `owned` is handed
// over to that user first. Returns the work's verdict.
inline bool runAsOrdinaryUser(const std::filesystem::path& owned, const std::function<bool()>& work) {
  if (::geteuid() != 0) return work();
  constexpr uid_t kNobody = 65534;
  constexpr gid_t kNogroup = 65534;
  if (::chown(owned.c_str(), kNobody, kNogroup) != 0) return false;
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    const bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(kNogroup, kNogroup, kNogroup) == 0 &&
                         ::setresuid(kNobody, kNobody, kNobody) == 0;
    ::_exit(dropped && work() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace custodex::testing
