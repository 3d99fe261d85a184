// Test helpers for damaged media, Linux only: a folder seen through a FUSE file system of ours in
// which chosen byte ranges of chosen files cannot be read (EIO, whole 2,048-byte sectors, optionally
// healing after some failed reads: tests/testing/faulty_fs.c), and a real disc file system, an ISO
// 9660 image of a folder made by xorriso and mounted with fuseiso, whose image can lie on that faulty
// file system so that reads of its sectors fail as a damaged disc's do. Each mounts when made and
// unmounts when it goes away; every wait is bounded.
//
// They need /dev/fuse and root (the tests run so in CI) and fusermount3, fuseiso and xorriso
// (scripts/setup installs them). Without them a fixture throws and the test fails with the reason:
// the damaged-medium tests are never skipped.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "testing/locations.hpp"
#include "testing/process.hpp"
#include "testing/temp_folder.hpp"

extern char** environ;

namespace custodex::testing {

// One unreadable range of one file: reads touching any sector of [offset, offset + length) fail with
// EIO. path is relative to the medium's root, '/'-separated. healAfter: that many reads touching it
// fail, the next ones read (0: it never heals).
struct mediumFault {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  unsigned healAfter = 0;
};

// One read that reached the faulty file system, as the kernel asked for it.
struct mediumRead {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  bool failed = false;
};

namespace faulty_medium_detail {

inline std::string readWhole(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whether a program is on PATH.
inline bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');)
    if (!folder.empty() && ::access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0) return true;
  return false;
}

inline void requireProgram(const std::string& program, const std::string& package) {
  if (!onPath(program))
    throw std::runtime_error(program + " is missing: the damaged-medium tests need the package " + package +
                             " (scripts/setup installs it)");
}

// FUSE works here: /dev/fuse opens for reading and writing (as root, where the tests run).
inline void requireFuse() {
  const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  const int error = errno;
  struct stat device {};
  const bool isDevice = fd >= 0 && ::fstat(fd, &device) == 0 && S_ISCHR(device.st_mode);
  if (fd >= 0) ::close(fd);
  if (!isDevice)
    throw std::runtime_error(
        std::string("the damaged-medium tests need FUSE: /dev/fuse ") +
        (fd < 0 ? std::string("does not open (") + std::strerror(error) + ")" : std::string("is no device")) +
        "; run them as root on a machine with /dev/fuse");
  requireProgram("fusermount3", "fuse3");
}

// /proc/self/mountinfo writes space, tab, newline and backslash as \ooo.
inline std::string unescapeMountPath(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 3), nullptr, 8)));
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace faulty_medium_detail

// Whether something is mounted exactly at `at` (an absolute, canonical path).
inline bool mountedAt(const std::filesystem::path& at) {
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    if (faulty_medium_detail::unescapeMountPath(point) == at.string()) return true;
  }
  return false;
}

// A FUSE program running in the foreground with its mount at `mountPoint`, for as long as this lives.
// The program's output goes to a file, shown when it fails. It ends with the test process too (a
// parent-death signal), so a crashed test leaves no file system behind; make it on the thread that
// uses it.
class fuseProcess {
 public:
  static constexpr auto kMountLimit = std::chrono::seconds(10);
  static constexpr auto kUnmountLimit = std::chrono::seconds(10);
  static constexpr auto kKillGrace = std::chrono::seconds(3);

  fuseProcess(std::string name, const std::vector<std::string>& command, const std::vector<std::string>& environment,
              std::filesystem::path mountPoint, std::filesystem::path output)
      : name_(std::move(name)), mountPoint_(std::move(mountPoint)), output_(std::move(output)) {
    start(command, environment);
    waitForMount();
  }
  ~fuseProcess() {
    try {
      unmount();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
  }
  fuseProcess(const fuseProcess&) = delete;
  fuseProcess& operator=(const fuseProcess&) = delete;

  const std::filesystem::path& mountPoint() const { return mountPoint_; }
  bool mounted() const { return pid_ > 0; }

  // Unmounts and reaps the program: fusermount3 -u, a lazy unmount if something still holds a file
  // open, then SIGTERM and SIGKILL after bounded waits. Throws when the mount is still there.
  void unmount() {
    if (pid_ <= 0) return;
    // A file still open through a lazily unmounted file system keeps its program waiting for it, so
    // that one is ended after a short grace instead.
    bool lazy = false;
    if (mountedAt(mountPoint_) && runProcess("fusermount3", {"-u", mountPoint_.string()}).status != 0) {
      runProcess("fusermount3", {"-u", "-z", mountPoint_.string()});
      lazy = true;
    }
    if (!waitForExit(lazy ? kKillGrace : kUnmountLimit)) {
      ::kill(pid_, SIGTERM);
      if (!waitForExit(kKillGrace)) {
        ::kill(pid_, SIGKILL);
        waitForExit(kKillGrace);
      }
    }
    pid_ = -1;
    if (mountedAt(mountPoint_)) {
      ::umount2(mountPoint_.c_str(), MNT_DETACH);
      throw std::runtime_error(name_ + " at " + mountPoint_.string() + " did not unmount in time; detached it");
    }
  }

 private:
  void start(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> argv, envp;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int out = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) throw std::runtime_error("cannot create " + output_.string() + ": " + std::strerror(errno));
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Only async-signal-safe calls from here to exec.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      const int in = ::open("/dev/null", O_RDONLY);
      if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(127);
      ::close_range(3, ~0U, 0);
      ::execvpe(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    const int forkError = errno;
    ::close(out);
    if (pid < 0) throw std::runtime_error("cannot start " + name_ + ": " + std::strerror(forkError));
    pid_ = pid;
  }

  void waitForMount() {
    const auto deadline = std::chrono::steady_clock::now() + kMountLimit;
    while (!mountedAt(mountPoint_)) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error(name_ + " ended before it mounted " + mountPoint_.string() + " (" + describe(status) +
                                 "): " + faulty_medium_detail::readWhole(output_));
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        throw std::runtime_error(name_ + " did not mount " + mountPoint_.string() +
                                 " within 10 s: " + faulty_medium_detail::readWhole(output_));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  bool waitForExit(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const pid_t got = ::waitpid(pid_, nullptr, WNOHANG);
      if (got == pid_ || (got < 0 && errno == ECHILD)) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  static std::string describe(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
  }

  std::string name_;
  std::filesystem::path mountPoint_;
  std::filesystem::path output_;
  pid_t pid_ = -1;
};

// A private folder of a fixture, removed when it goes away unless something is still mounted in it.
class fixtureFolder {
 public:
  explicit fixtureFolder(const std::string& prefix) : path_(std::filesystem::canonical(makeTempFolder(prefix))) {}
  ~fixtureFolder() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(path_, ec))
      if (mountedAt(entry.path())) return;
    std::filesystem::remove_all(path_, ec);
  }
  fixtureFolder(const fixtureFolder&) = delete;
  fixtureFolder& operator=(const fixtureFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// `source` seen read-only at path(), where reads touching the faults fail with EIO. The faults can be
// changed while it is mounted; every read that reaches the file system is recorded (reads()).
class faultyMedium {
 public:
  explicit faultyMedium(const std::filesystem::path& source, const std::vector<mediumFault>& faults = {})
      : work_("custodex-faulty-medium-") {
    faulty_medium_detail::requireFuse();
    const std::filesystem::path program = buildDir() / "custodex-faulty-fs";
    if (::access(program.c_str(), X_OK) != 0)
      throw std::runtime_error(program.string() + " is not built: it needs libfuse3-dev (scripts/setup installs it)");
    writeFaults(faults);
    std::filesystem::create_directory(work_.path() / "medium");
    using texts = std::vector<std::string>;
    fs_ =
        std::make_unique<fuseProcess>("custodex-faulty-fs",
                                      texts{program.string(), "--log", (work_.path() / "reads.log").string(),
                                            std::filesystem::absolute(source).string(),
                                            (work_.path() / "faults.tsv").string(), (work_.path() / "medium").string()},
                                      texts{}, work_.path() / "medium", work_.path() / "output.txt");
  }
  faultyMedium(const faultyMedium&) = delete;
  faultyMedium& operator=(const faultyMedium&) = delete;

  // The root of the medium: source's files at the same relative paths.
  std::filesystem::path path() const { return work_.path() / "medium"; }

  // Replaces the faults; reads from now on see the new ones. A fault that stays keeps its count of
  // failed reads (for healAfter).
  void setFaults(const std::vector<mediumFault>& faults) const { writeFaults(faults); }

  // Every read that reached the file system so far, in order.
  std::vector<mediumRead> reads() const {
    std::vector<mediumRead> out;
    std::istringstream log(faulty_medium_detail::readWhole(work_.path() / "reads.log"));
    for (std::string line; std::getline(log, line);) {
      // PATH OFFSET SIZE OUTCOME, split from the right: a path may hold a tab.
      std::vector<std::string> tail;
      std::size_t end = line.size();
      for (int i = 0; i < 3; ++i) {
        const std::size_t tab = line.rfind('\t', end - 1);
        if (tab == std::string::npos) throw std::runtime_error("malformed read log line: " + line);
        tail.push_back(line.substr(tab + 1, end - tab - 1));
        end = tab;
      }
      out.push_back({line.substr(0, end), std::stoull(tail[2]), std::stoull(tail[1]), tail[0] != "ok"});
    }
    return out;
  }

  // Unmounts now (the destructor does it too); throws when it cannot.
  void unmount() { fs_->unmount(); }

 private:
  void writeFaults(const std::vector<mediumFault>& faults) const {
    std::string table;
    for (const mediumFault& f : faults) {
      if (f.path.empty() || f.path.front() == '/' || f.path.find_first_of("\t\n") != std::string::npos || f.length == 0)
        throw std::runtime_error("a medium fault needs a relative path without tabs and a length: " + f.path);
      table += f.path + '\t' + std::to_string(f.offset) + '\t' + std::to_string(f.length) + '\t' +
               std::to_string(f.healAfter) + '\n';
    }
    // Renamed over the old table, so that the file system never reads half of one.
    const std::filesystem::path next = work_.path() / "faults.tsv.new";
    {
      std::ofstream out(next, std::ios::binary | std::ios::trunc);
      out << table;
      if (!out.flush()) throw std::runtime_error("cannot write " + next.string());
    }
    std::filesystem::rename(next, work_.path() / "faults.tsv");
  }

  fixtureFolder work_;
  // Declared after the folder, so that it unmounts before the folder goes.
  std::unique_ptr<fuseProcess> fs_;
};

// A real disc file system: an ISO 9660 image of `folder` (xorriso -as mkisofs -R -J), lying on a
// faultyMedium, mounted with fuseiso at path(). Faults name files on the disc (a path relative to
// `folder`) and are turned into ranges of the image, so a read of a damaged file fails with EIO
// through fuseiso, and so does any other read of the same sectors. Reads go through without caching
// (direct I/O). fuseiso reads one sector more than asked for, so through it damage shows up to one
// sector early.
class mountedDisc {
 public:
  explicit mountedDisc(const std::filesystem::path& folder, const std::vector<mediumFault>& faults = {})
      : work_("custodex-disc-") {
    faulty_medium_detail::requireFuse();
    faulty_medium_detail::requireProgram("xorriso", "xorriso");
    faulty_medium_detail::requireProgram("fuseiso", "fuseiso");
    const std::filesystem::path images = work_.path() / "image";
    std::filesystem::create_directory(images);
    makeImage(folder, images / "disc.iso");
    readExtents(images / "disc.iso");
    medium_ = std::make_unique<faultyMedium>(images, imageFaults(faults));
    const std::filesystem::path shim = buildDir() / "libcustodex_fuseiso_shim.so";
    if (::access(shim.c_str(), R_OK) != 0) throw std::runtime_error(shim.string() + " is not built");
    std::filesystem::create_directory(work_.path() / "disc");
    using texts = std::vector<std::string>;
    iso_ = std::make_unique<fuseProcess>(
        "fuseiso",
        texts{"fuseiso", "-n", (medium_->path() / "disc.iso").string(), (work_.path() / "disc").string(), "-f", "-s",
              "-o", "ro,allow_other,direct_io"},
        texts{"LD_PRELOAD=" + shim.string()}, work_.path() / "disc", work_.path() / "fuseiso.txt");
  }
  mountedDisc(const mountedDisc&) = delete;
  mountedDisc& operator=(const mountedDisc&) = delete;
  ~mountedDisc() {
    // The disc before the medium its image lies on.
    iso_.reset();
    medium_.reset();
  }

  // The root of the disc: folder's files at the same relative paths.
  std::filesystem::path path() const { return work_.path() / "disc"; }

  // Replaces the faults (paths of files on the disc); reads from now on see the new ones.
  void setFaults(const std::vector<mediumFault>& faults) const { medium_->setFaults(imageFaults(faults)); }

  // Where a file's bytes begin in the image, in bytes.
  std::uint64_t imageOffset(const std::string& path) const { return extentsOf(path).front().image; }

  // Every read of the image that reached the faulty file system (path "disc.iso", image offsets).
  std::vector<mediumRead> reads() const { return medium_->reads(); }

  // Unmounts the disc and the medium below it now; throws when it cannot.
  void unmount() {
    iso_->unmount();
    medium_->unmount();
  }

 private:
  struct extent {
    std::uint64_t image = 0;  // where it begins in the image
    std::uint64_t size = 0;   // how many of the file's bytes it holds
  };

  static void makeImage(const std::filesystem::path& folder, const std::filesystem::path& image) {
    const ProcessResult made = runProcess("env", {"LC_ALL=C.UTF-8", "xorriso", "-as", "mkisofs", "-R", "-J", "-o",
                                                  image.string(), std::filesystem::absolute(folder).string()});
    if (made.status != 0) throw std::runtime_error("xorriso could not make the disc image: " + made.err);
  }

  // xorriso's report: "File data lba:  0 ,  33 ,  5 ,  10000 , '/a.bin'" per extent (index, first
  // block, blocks, bytes, path quoted as in a shell).
  void readExtents(const std::filesystem::path& image) {
    const ProcessResult report = runProcess("env", {"LC_ALL=C.UTF-8", "xorriso", "-indev", image.string(), "-find", "/",
                                                    "-type", "f", "-exec", "report_lba", "--"});
    if (report.status != 0) throw std::runtime_error("xorriso could not list the disc image: " + report.err);
    std::istringstream lines(report.out);
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("File data lba:")) continue;
      std::istringstream fields(line.substr(14));
      std::uint64_t index = 0, block = 0, blocks = 0, bytes = 0;
      char comma = 0;
      fields >> index >> comma >> block >> comma >> blocks >> comma >> bytes >> comma;
      std::string quoted;
      std::getline(fields >> std::ws, quoted);
      if (!fields && !fields.eof()) throw std::runtime_error("unexpected xorriso report line: " + line);
      extents_[unquote(quoted)].push_back({block * 2048, bytes});
    }
  }

  static std::string unquote(const std::string& quoted) {
    std::string out;
    for (std::size_t i = 0; i < quoted.size();) {
      const char quote = quoted[i];
      if (quote != '\'' && quote != '"') throw std::runtime_error("unexpected quoting in xorriso's report: " + quoted);
      const std::size_t end = quoted.find(quote, i + 1);
      if (end == std::string::npos) throw std::runtime_error("unexpected quoting in xorriso's report: " + quoted);
      out += quoted.substr(i + 1, end - i - 1);
      i = end + 1;
    }
    return out;
  }

  const std::vector<extent>& extentsOf(const std::string& path) const {
    const auto found = extents_.find("/" + path);
    if (found == extents_.end()) throw std::runtime_error("no file " + path + " on the disc image");
    return found->second;
  }

  // A fault of a file as faults of the image, extent by extent.
  std::vector<mediumFault> imageFaults(const std::vector<mediumFault>& faults) const {
    std::vector<mediumFault> out;
    for (const mediumFault& f : faults) {
      std::uint64_t fileOffset = 0;
      bool inside = false;
      for (const extent& e : extentsOf(f.path)) {
        const std::uint64_t begin = std::max(f.offset, fileOffset);
        const std::uint64_t end = std::min(f.offset + f.length, fileOffset + e.size);
        if (begin < end) {
          out.push_back({"disc.iso", e.image + (begin - fileOffset), end - begin, f.healAfter});
          inside = true;
        }
        fileOffset += e.size;
      }
      if (!inside) throw std::runtime_error("the fault lies outside " + f.path + " on the disc image");
    }
    return out;
  }

  fixtureFolder work_;
  std::map<std::string, std::vector<extent>> extents_;
  std::unique_ptr<faultyMedium> medium_;
  std::unique_ptr<fuseProcess> iso_;
};

}  // namespace custodex::testing
