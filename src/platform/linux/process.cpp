// Child processes on Linux: pipes moved with poll, children started with fork and execve from
// one long-lived thread with the parent-death signal set, ended with SIGTERM and then SIGKILL.
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "base/error.hpp"
#include "platform/system_calls.hpp"

extern char** environ;

namespace custodex {
namespace {

using namespace std::chrono_literals;

constexpr auto kTerminateGrace = 2000ms;
constexpr std::size_t kReadBlock = 64 * 1024;

// A pipe end that closes itself.
class ownedFd {
 public:
  ownedFd() = default;
  explicit ownedFd(int fd) : fd_(fd) {}
  ownedFd(ownedFd&& other) noexcept : fd_(other.release()) {}
  ownedFd& operator=(ownedFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  ~ownedFd() { reset(); }
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct pipePair {
  ownedFd Read;
  ownedFd Write;
};

Result<pipePair> makePipe(const std::string& program) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return makeSystemError("pipe", program, errno);
  return pipePair{ownedFd(fds[0]), ownedFd(fds[1])};
}

// A child that writes to a pipe we stopped reading must not kill us with SIGPIPE: the write fails
// with EPIPE instead, which every caller handles.
void ignoreBrokenPipes() {
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

int statusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return raw;
}

// The pieces of one spawn: the argument vector that posix_spawn wants.
std::vector<char*> argumentVector(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Children started through spawnWithPipes (dialogs, the presentation process of a screen) must end
// with the program however it ends -- also by SIGKILL or a crash, when no clean-up of ours runs --
// or they stay on the screen: a progress dialog with a full bar and "OK" reads as success. The
// kernel's parent-death signal does that. It fires when the *thread* that started the child ends,
// not the process, so children are started from this one thread, which lives as long as the
// program (it is never joined and never destroyed), whichever thread asks.
class spawnerThread {
 public:
  static spawnerThread& instance() {
    static std::mutex guard;
    static spawnerThread* spawner = nullptr;
    const std::lock_guard lock(guard);
    // A forked copy of the program has only the thread that forked: it needs a spawner of its own.
    if (spawner == nullptr || spawner->owner_ != ::getpid()) spawner = new spawnerThread();
    return *spawner;
  }

  // Runs `work` on the spawner thread and waits for it.
  void call(const std::function<void()>& work) {
    const std::lock_guard oneCaller(callers_);
    std::unique_lock lock(mutex_);
    job_ = &work;
    done_ = false;
    changed_.notify_all();
    changed_.wait(lock, [this] { return done_; });
  }

 private:
  spawnerThread() : owner_(::getpid()) {
    std::thread([this] { loop(); }).detach();
  }

  void loop() {
    // No signal handler of ours runs here, so none runs in a child between its fork and its exec
    // (where it would act for the program); the child unblocks after resetting them.
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return job_ != nullptr; });
      const std::function<void()>* job = std::exchange(job_, nullptr);
      lock.unlock();
      (*job)();
      lock.lock();
      done_ = true;
      changed_.notify_all();
    }
  }

  const pid_t owner_;
  std::mutex callers_;
  std::mutex mutex_;
  std::condition_variable changed_;
  const std::function<void()>* job_ = nullptr;
  bool done_ = false;
};

// Puts `from` on the standard stream `to` in the child, where only async-signal-safe calls are
// allowed. A descriptor that already is that stream only loses its close-on-exec flag.
bool placeStream(int from, int to) {
  if (from == to) return ::fcntl(to, F_SETFD, 0) == 0;
  return ::dup2(from, to) == to;
}

// Forks and execs `path` with the streams in place and the parent-death signal set. The errno of a
// failed start, 0 when the child runs the program. Called on the spawner thread.
int forkTied(const std::string& path, char* const* argv, int in, int out, int err, pid_t& pid) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t parent = ::getpid();
  pid = ::fork();
  if (pid < 0) {
    const int code = errno;
    ::close(report[0]);
    ::close(report[1]);
    return code;
  }
  if (pid == 0) {
    // SIGKILL: these children have nothing to save, and no mask or handler can hold it off.
    int code = 0;
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) code = errno;
    // The program may have ended between the fork and the line above: then nobody is left to
    // send the signal.
    if (code == 0 && ::getppid() != parent) ::_exit(127);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (code == 0 && !(placeStream(in, 0) && placeStream(out, 1) && placeStream(err, 2))) code = errno;
    if (code == 0) {
      ::execve(path.c_str(), argv, environ);
      code = errno;
    }
    while (::write(report[1], &code, sizeof code) < 0 && errno == EINTR) {
    }
    ::_exit(127);
  }
  ::close(report[1]);
  int code = 0;
  ssize_t n;
  do n = ::read(report[0], &code, sizeof code);
  while (n < 0 && errno == EINTR);
  ::close(report[0]);
  if (n == static_cast<ssize_t>(sizeof code)) {
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    return code;
  }
  return 0;
}

// The file that starting `program` runs: itself when it names a folder, else the first match on
// PATH, as execvp would take it.
Result<std::string> programFile(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  if (std::optional<std::string> found = findOnSearchPath(program)) return std::move(*found);
  return makeSystemError("start", program, ENOENT);
}

// Reads what is there without blocking; closes the end at the end of the stream.
void drain(ownedFd& fd, std::string& into) {
  char buffer[kReadBlock];
  while (fd.open()) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n > 0) {
      into.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      fd.reset();
    } else if (errno == EINTR) {
      continue;
    } else {
      if (errno != EAGAIN && errno != EWOULDBLOCK) fd.reset();
      return;
    }
  }
}

// Reaps the child if it has ended; the raw status when it has.
std::optional<int> reapNow(pid_t pid) {
  int raw = 0;
  pid_t r;
  do r = ::waitpid(pid, &raw, WNOHANG);
  while (r < 0 && errno == EINTR);
  if (r == pid) return raw;
  if (r < 0) return 0;  // not our child any more (reaped elsewhere): nothing left to wait for
  return std::nullopt;
}

int reapBlocking(pid_t pid) {
  int raw = 0;
  pid_t r;
  do r = ::waitpid(pid, &raw, 0);
  while (r < 0 && errno == EINTR);
  return r == pid ? raw : 0;
}

// SIGTERM, a grace period, then SIGKILL; waits for the end. The raw status.
int endChild(pid_t pid) {
  ::kill(pid, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kTerminateGrace;
  while (std::chrono::steady_clock::now() < deadline) {
    if (const std::optional<int> raw = reapNow(pid)) return *raw;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid, SIGKILL);
  return reapBlocking(pid);
}

// Starts a child that is no part of the program's life: its outputs go nowhere, it may stay.
Result<pid_t> spawnDetached(const std::string& program, const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv = argumentVector(program, args);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return makeSystemError("start", program, rc);
  return pid;
}

}  // namespace

namespace system_calls {

struct childProcess::state {
  pid_t Pid = -1;
  ownedFd In;   // our end of the child's standard input
  ownedFd Out;  // our end of its standard output
  ownedFd Err;  // our end of its standard error
  bool Feeding = false;
  std::string_view Pending;  // fed input not written yet
};

childProcess::childProcess() = default;
childProcess::childProcess(std::unique_ptr<state> s) : s_(std::move(s)) {}
childProcess::childProcess(childProcess&&) noexcept = default;
childProcess& childProcess::operator=(childProcess&&) noexcept = default;
childProcess::~childProcess() = default;

Result<childProcess> childProcess::start(const std::string& program, const std::vector<std::string>& args,
                                         bool withPipes) {
  auto s = std::make_unique<state>();
  if (!withPipes) {
    s->Pid = TRY(spawnDetached(program, args));
    return childProcess(std::move(s));
  }
  ignoreBrokenPipes();
  const std::string path = TRY(programFile(program));
  pipePair in = TRY(makePipe(program));
  pipePair out = TRY(makePipe(program));
  pipePair err = TRY(makePipe(program));
  std::vector<char*> argv = argumentVector(program, args);
  pid_t pid = -1;
  int code = 0;
  spawnerThread::instance().call(
      [&] { code = forkTied(path, argv.data(), in.Read.get(), out.Write.get(), err.Write.get(), pid); });
  if (code != 0) return makeSystemError("start", program, code);
  s->Pid = pid;
  s->In = std::move(in.Write);
  s->Out = std::move(out.Read);
  s->Err = std::move(err.Read);
  setNonBlocking(s->In.get());
  setNonBlocking(s->Out.get());
  setNonBlocking(s->Err.get());
  return childProcess(std::move(s));
}

void childProcess::feed(std::string_view input) {
  s_->Feeding = true;
  s_->Pending = input;
  if (input.empty()) s_->In.reset();
}

Result<std::size_t> childProcess::writeSome(std::string_view text) {
  for (;;) {
    if (!s_->In.open()) return makeSystemError("write", "standard input", EPIPE);
    const ssize_t n = ::write(s_->In.get(), text.data(), text.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    if (errno == EINTR) continue;
    const int code = errno;
    s_->In.reset();
    return makeSystemError("write", "standard input", code);
  }
}

void childProcess::closeInput() { s_->In.reset(); }

bool childProcess::streamsOpen() const { return s_->Out.open() || s_->Err.open() || (s_->Feeding && s_->In.open()); }

void childProcess::collect(processRun& run) {
  if (s_->Feeding) {
    while (s_->In.open() && !s_->Pending.empty()) {
      // EAGAIN: the pipe is full for now; EPIPE: the child stopped reading, it will tell why.
      const Result<std::size_t> n = writeSome(s_->Pending);
      if (!n) {
        s_->In.reset();
      } else if (*n == 0) {
        break;
      } else {
        s_->Pending.remove_prefix(*n);
      }
    }
    if (s_->In.open() && s_->Pending.empty()) s_->In.reset();
  }
  drain(s_->Out, run.Out);
  drain(s_->Err, run.Err);
}

void childProcess::pause(bool wantsToWrite) {
  pollfd fds[3];
  nfds_t count = 0;
  if (wantsToWrite && s_->In.open()) fds[count++] = {s_->In.get(), POLLOUT, 0};
  if (s_->Out.open()) fds[count++] = {s_->Out.get(), POLLIN, 0};
  if (s_->Err.open()) fds[count++] = {s_->Err.get(), POLLIN, 0};
  // With nothing to listen to, only the child's end can happen: looked for more often.
  if (count == 0)
    std::this_thread::sleep_for(10ms);
  else
    ::poll(fds, count, static_cast<int>(kProcessStep.count()));
}

void childProcess::finishOutputs(processRun& run) {
  drain(s_->Out, run.Out);
  drain(s_->Err, run.Err);
}

std::optional<int> childProcess::exited() {
  if (const std::optional<int> raw = reapNow(s_->Pid)) return statusOf(*raw);
  return std::nullopt;
}

int childProcess::waitExit() { return statusOf(reapBlocking(s_->Pid)); }

int childProcess::end() { return statusOf(endChild(s_->Pid)); }

}  // namespace system_calls

std::optional<std::string> findOnSearchPath(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = rest.find(':');
    std::string folder(rest.substr(0, colon));
    if (folder.empty()) folder = ".";
    const std::string candidate = folder + "/" + std::string(name);
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace custodex
