/*
 * Runs programs with posix_spawn, either on the launcher's own streams (childProcess::start) or
 * with output sent into pipes and collected (runCaptured). Both paths go through spawn, which
 * takes its file actions and signal mask from a spawnSetup. A childProcess holds the pid of a
 * child not yet reaped: wait and poll set pid_ to -1 once the child's status is collected, and the
 * destructor kills and reaps a child still held. runCaptured reads the pipes to their end before
 * it waits.
 */
#include "core/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <tuple>
#include <utility>

#include "core/descriptor.hpp"

namespace custodex::launcher {

namespace {

// The result points into the strings of `words`, so that vector must outlive it and stay
// unchanged. The closing null is how exec finds the end of argv and envp.
std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> out;
  out.reserve(words.size() + 1);
  for (std::string& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

// `status` must come from waitpid without WUNTRACED, so a child that did not exit was ended by a
// signal. An exit with 2 gives Exited and Code 2; a kill by SIGINT gives Signal 2 and leaves
// Exited false.
exitState stateOf(int status) {
  exitState state;
  if (WIFEXITED(status)) {
    state.Exited = true;
    state.Code = WEXITSTATUS(status);
  } else {
    state.Signal = WTERMSIG(status);
  }
  return state;
}

// Owns the two posix_spawn objects for one start. The members are public so that runCaptured can
// add its redirections before spawn uses them.
class spawnSetup {
 public:
  spawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
    // The launcher blocks the signals it forwards; the program must receive them itself.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    // Without this flag posix_spawn ignores the mask set above, and the child would inherit the
    // blocked signals.
    posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK);
  }
  ~spawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  spawnSetup(const spawnSetup&) = delete;
  spawnSetup& operator=(const spawnSetup&) = delete;
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

Result<pid_t> spawn(const processCommand& command, spawnSetup& setup) {
  std::vector<std::string> argv;
  argv.push_back(command.Program.native());
  argv.insert(argv.end(), command.Args.begin(), command.Args.end());
  // Copied because the command is const while posix_spawn takes arrays of non-const char pointers.
  std::vector<std::string> envp = command.Environment;
  std::vector<char*> argvPtr = pointers(argv);
  std::vector<char*> envPtr = pointers(envp);
  pid_t pid = -1;
  const int rc =
      posix_spawn(&pid, command.Program.c_str(), &setup.actions_, &setup.attr_, argvPtr.data(), envPtr.data());
  // posix_spawn returns its error number instead of setting errno, so rc is what gets reported.
  if (rc != 0) return systemFailure("start", command.Program.native(), rc);
  return pid;
}

Result<std::pair<descriptor, descriptor>> makePipe() {
  int fds[2];
  // Close-on-exec keeps these descriptors out of started programs; the copies that dup2 makes on 1
  // and 2 do not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return systemFailure("pipe", "", errno);
  return std::pair{descriptor(fds[0]), descriptor(fds[1])};
}

// Reads both pipes until each reaches its end; the second may be absent.
Result<> drainPipes(descriptor& first, std::string& firstOut, descriptor& second, std::string& secondOut) {
  char buffer[65536];
  while (first.valid() || second.valid()) {
    // poll skips a negative descriptor and sets its revents to 0, so a pipe that has ended or was
    // absent simply drops out.
    pollfd fds[2] = {{first.get(), POLLIN, 0}, {second.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return systemFailure("poll", "", errno);
    }
    for (int i = 0; i < 2; ++i) {
      descriptor& fd = i == 0 ? first : second;
      // Any event leads to a read, not only POLLIN: a hangup without data shows up as POLLHUP, and
      // the read then returns 0, which ends that pipe.
      if (!fd.valid() || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return systemFailure("read", "", errno);
      if (n == 0) {
        fd.reset();
        continue;
      }
      (i == 0 ? firstOut : secondOut).append(buffer, static_cast<std::size_t>(n));
    }
  }
  return {};
}

}  // namespace

std::string describeExit(const exitState& state) {
  if (state.Exited) return "exit status " + std::to_string(state.Code);
  std::string name = ::strsignal(state.Signal);
  // strsignal gives "Interrupt" for SIGINT, which becomes "signal: interrupt".
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return "signal: " + name;
}

childProcess::childProcess(childProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), program_(std::move(other.program_)) {}

childProcess::~childProcess() {
  // A moved-from or reaped child has -1 here, and kill with -1 would signal every process the user
  // may signal.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

Result<childProcess> childProcess::start(const processCommand& command) {
  spawnSetup setup;
  const pid_t pid = TRY(spawn(command, setup));
  return childProcess(pid, command.Program.native());
}

Result<exitState> childProcess::wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return systemFailure("wait", program_, errno);
  }
  // Once reaped, the pid can be given to another process, so the destructor must no longer act on
  // it.
  pid_ = -1;
  return stateOf(status);
}

Result<std::optional<exitState>> childProcess::poll() {
  int status = 0;
  const pid_t got = ::waitpid(pid_, &status, WNOHANG);
  if (got < 0) {
    if (errno == EINTR) return std::optional<exitState>{};
    return systemFailure("wait", program_, errno);
  }
  // With WNOHANG, 0 means the child is still running; pid_ stays so that a later call can collect
  // it.
  if (got == 0) return std::optional<exitState>{};
  pid_ = -1;
  return std::optional<exitState>(stateOf(status));
}

Result<capturedRun> runCaptured(const processCommand& command) {
  auto [outRead, outWrite] = TRY(makePipe());
  descriptor errRead, errWrite;
  // With captureJoined both error ends stay invalid: descriptor 2 then goes to the output pipe,
  // and drainPipes leaves Err empty.
  if (command.Output == outputMode::captureApart) std::tie(errRead, errWrite) = TRY(makePipe());
  childProcess child = TRY([&]() -> Result<childProcess> {
    spawnSetup setup;
    posix_spawn_file_actions_addopen(&setup.actions_, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions_, outWrite.get(), 1);
    posix_spawn_file_actions_adddup2(&setup.actions_, errWrite.valid() ? errWrite.get() : outWrite.get(), 2);
    const pid_t pid = TRY(spawn(command, setup));
    return childProcess(pid, command.Program.native());
  }());
  // Only the child may hold the writing ends now, or the pipes would never reach their end.
  outWrite.reset();
  errWrite.reset();
  capturedRun run;
  // Draining has to come before waiting, since a child blocks on a full pipe and would not exit.
  // If draining fails, the return destroys `child`, which kills and reaps it.
  TRY(drainPipes(outRead, run.Out, errRead, run.Err));
  run.State = TRY(child.wait());
  return run;
}

}  // namespace custodex::launcher
