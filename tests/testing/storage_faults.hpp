// Test helpers for storage that fails: a small tmpfs mounted for one test (root only) that fills up
// for real, and the settings that load the fault shim (read_fault_shim.c) into a child process so
// that the reads or the flushes of one file fail with EIO.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "testing/batch.hpp"
#include "testing/locations.hpp"

namespace custodex::testing {

inline bool runningAsRoot() { return ::geteuid() == 0; }

// A tmpfs of a given size at a new folder, unmounted when this goes away. Only root can mount; the
// tests that need one skip otherwise.
class smallDisk {
 public:
  smallDisk(const std::filesystem::path& at, std::uint64_t bytes) : at_(at) {
    std::filesystem::create_directories(at_);
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
      throw std::runtime_error("mount tmpfs at " + at_.string() + ": " + std::strerror(errno));
    mounted_ = true;
  }
  smallDisk(const smallDisk&) = delete;
  smallDisk& operator=(const smallDisk&) = delete;
  ~smallDisk() { unmount(); }

  const std::filesystem::path& path() const { return at_; }

  // Gives the file system another size, keeping what it holds: room made after a full disk.
  void resize(std::uint64_t bytes) const {
    const std::string options = "size=" + std::to_string(bytes);
    if (::mount(nullptr, at_.c_str(), nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, options.c_str()) != 0)
      throw std::runtime_error("remount " + at_.string() + ": " + std::strerror(errno));
  }

  // Never waits: a file system still in use (a child that outlived its test) is detached instead.
  void unmount() {
    if (!mounted_) return;
    mounted_ = false;
    if (::umount2(at_.c_str(), 0) != 0) ::umount2(at_.c_str(), MNT_DETACH);
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

inline std::string faultShim() { return (buildDir() / "libcustodex_read_fault_shim.so").string(); }

// The shim in front of the child. A sanitizer build's runtime wants to come first among the
// preloaded libraries; it is told that the shim before it is intended.
inline environmentList withFaultShim(environmentList settings) {
  settings.push_back("LD_PRELOAD=" + faultShim());
  settings.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  return settings;
}

// Reads of the file whose path ends with suffix fail from byte `after` of the file on.
inline environmentList readFault(const std::string& suffix, std::int64_t after = 0) {
  return withFaultShim({"CUSTODEX_READ_FAULT_SUFFIX=" + suffix, "CUSTODEX_READ_FAULT_AFTER=" + std::to_string(after)});
}

// Flushes (fsync, fdatasync) of the file whose path ends with suffix fail, and so do flushes of the
// whole file system (syncfs) through a folder whose path ends with it.
inline environmentList flushFault(const std::string& suffix) {
  return withFaultShim({"CUSTODEX_FSYNC_FAULT_SUFFIX=" + suffix});
}

// Closing the file whose path ends with suffix releases it and then reports an input/output error.
inline environmentList closeFault(const std::string& suffix) {
  return withFaultShim({"CUSTODEX_CLOSE_FAULT_SUFFIX=" + suffix});
}

// The file system keeps no second names for a file: every hard link is refused.
inline environmentList withoutHardLinks() { return withFaultShim({"CUSTODEX_NO_HARD_LINKS=1"}); }

// What runs the child as a reader whom the permissions of the files a test made bind, to be put last
// in the list before the program (`env` starts it with the program and its arguments): as root, who
// reads past every permission, the account "nobody" through setpriv; otherwise the test's own
// account, bound by the permissions like anyone. Nothing when root has no setpriv.
inline std::optional<environmentList> boundReader() {
  if (!runningAsRoot()) return environmentList{};
  if (!std::filesystem::exists("/usr/bin/setpriv")) return std::nullopt;
  return environmentList{"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

// Lets every reader pass through the folders from `top` down to and with `folder` (0755), as a
// disc's own folders let them, so that a test's private scratch folder is no obstacle.
inline void openWayDown(const std::filesystem::path& top, const std::filesystem::path& folder) {
  const std::filesystem::path relative = folder.lexically_relative(top);
  std::filesystem::path at = top;
  std::filesystem::permissions(at, std::filesystem::perms(0755));
  for (const std::filesystem::path& part : relative) {
    at /= part;
    std::filesystem::permissions(at, std::filesystem::perms(0755));
  }
}

}  // namespace custodex::testing
