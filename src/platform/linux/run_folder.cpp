#include "platform/run_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/sys.hpp"
#include "platform/remove.hpp"
#include "platform/temp.hpp"

namespace custodex {

using linux_sys::systemFailure;

namespace {

// Written only after the folder is locked: a folder with it whose lock can be taken has no live run.
constexpr const char* kInUseMarker = ".custodex-run";

// ---------------------------------------------------------------- removal when a signal ends us
//
// The folders to remove are kept where a signal handler can read them without locks or memory
// allocation: a few fixed slots, each free, being changed, or ready.
constexpr int kFree = 0;
constexpr int kChanging = 1;
constexpr int kReady = 2;

struct signalSlot {
  std::atomic<int> Stage{kFree};
  char Path[PATH_MAX] = {};
};
std::array<signalSlot, 4> slots;

int registerFolder(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (std::size_t i = 0; i < slots.size(); ++i) {
    int expected = kFree;
    if (!slots[i].Stage.compare_exchange_strong(expected, kChanging)) continue;
    std::memcpy(slots[i].Path, path.c_str(), path.size() + 1);
    slots[i].Stage.store(kReady);
    return static_cast<int>(i);
  }
  // No slot left: such a folder is still removed by its owner, or by a later run.
  return -1;
}

void unregisterFolder(int slot) {
  if (slot < 0) return;
  slots[static_cast<std::size_t>(slot)].Stage.store(kChanging);
  slots[static_cast<std::size_t>(slot)].Stage.store(kFree);
}

struct linuxDirent64 {
  ino64_t Ino;
  off64_t Off;
  unsigned short Reclen;
  unsigned char Type;
  char Name[];
};

// Removes the files of a folder without subfolders, and the folder, with system calls only
// (async-signal-safe). Entries removed while the folder is listed may shift the listing, so it is
// read again until nothing is left, a bounded number of times.
void removeFlatFolder(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    alignas(linuxDirent64) char buffer[4096];
    for (int pass = 0; pass < 8; ++pass) {
      bool removed = false;
      ::lseek(fd, 0, SEEK_SET);
      for (;;) {
        const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
          const auto* entry = reinterpret_cast<const linuxDirent64*>(buffer + at);
          at += entry->Reclen;
          if (std::strcmp(entry->Name, ".") == 0 || std::strcmp(entry->Name, "..") == 0) continue;
          if (::unlinkat(fd, entry->Name, 0) == 0) removed = true;
        }
      }
      if (!removed) break;
    }
    ::close(fd);
  }
  ::rmdir(path);
}

void onEndingSignal(int sig) {
  const int saved = errno;
  for (signalSlot& slot : slots)
    if (slot.Stage.load() == kReady) removeFlatFolder(slot.Path);
  // Ended as the signal ends a program that does not catch it, so that whoever started us sees
  // the same end: the signal is blocked while this handler runs and strikes when it returns.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  errno = saved;
}

// Once per program. A signal ignored when the program started (nohup, a background job) stays
// ignored.
void catchEndingSignals() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction current {};
      if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
      struct sigaction ours {};
      ours.sa_handler = onEndingSignal;
      sigemptyset(&ours.sa_mask);
      ::sigaction(sig, &ours, nullptr);
    }
  });
}

Result<> lockAndMark(int folder, const std::string& path) {
  while (::flock(folder, LOCK_EX) != 0)
    if (errno != EINTR) return systemFailure("flock", path, errno);
  const std::string marker = path + "/" + kInUseMarker;
  const int fd = ::openat(folder, kInUseMarker, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return systemFailure("open", marker, errno);
  const std::string pid = std::to_string(::getpid()) + "\n";
  const ssize_t written = ::write(fd, pid.data(), pid.size());
  const int code = errno;
  if (::close(fd) != 0 && written >= 0) return systemFailure("close", marker, errno);
  if (written != static_cast<ssize_t>(pid.size())) return systemFailure("write", marker, written < 0 ? code : EIO);
  return {};
}

}  // namespace

struct runFolder::state {
  std::filesystem::path Path;
  int Lock = -1;  // the folder, locked while this run has it
  int Slot = -1;

  void release() {
    if (!Path.empty()) (void)removeAll(Path);
    Path.clear();
    unregisterFolder(std::exchange(Slot, -1));
    if (Lock >= 0) ::close(std::exchange(Lock, -1));
  }
};

runFolder::runFolder(std::unique_ptr<state> s) : s_(std::move(s)) {}
runFolder::runFolder(runFolder&&) noexcept = default;
runFolder& runFolder::operator=(runFolder&& other) noexcept {
  if (this != &other) {
    if (s_) s_->release();
    s_ = std::move(other.s_);
  }
  return *this;
}
runFolder::~runFolder() {
  if (s_) s_->release();
}

const std::filesystem::path& runFolder::path() const { return s_->Path; }

Result<> runFolder::remove() {
  if (s_->Path.empty()) return {};
  TRY(removeAll(s_->Path));
  s_->Path.clear();
  s_->release();
  return {};
}

Result<runFolder> runFolder::make(std::string_view prefix) {
  catchEndingSignals();
  auto s = std::make_unique<state>();
  s->Path = TRY(makeTempDir({}, prefix));
  // Registered at once, so that a signal from here on removes it; owned from here, so that every
  // failure below removes it too.
  s->Slot = registerFolder(s->Path.native());
  runFolder made(std::move(s));
  const std::string path = made.s_->Path.native();
  made.s_->Lock = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (made.s_->Lock < 0) return systemFailure("open", path, errno);
  TRY(lockAndMark(made.s_->Lock, path));
  return made;
}

void removeLeftRunFolders(std::string_view prefix) {
  const std::filesystem::path base = tempRoot();
  const int baseFd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (baseFd < 0) return;
  std::vector<std::string> candidates;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().native();
    if (name.starts_with(prefix)) candidates.push_back(std::move(name));
  }
  for (const std::string& name : candidates) {
    struct stat st {};
    if (::fstatat(baseFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const int folder = ::openat(baseFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) continue;
    // Held until the folder is gone.
    if (::flock(folder, LOCK_EX | LOCK_NB) == 0 && ::fstatat(folder, kInUseMarker, &st, AT_SYMLINK_NOFOLLOW) == 0)
      (void)removeAll(base / name);
    ::close(folder);
  }
  ::close(baseFd);
}

}  // namespace custodex
