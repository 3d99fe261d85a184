// Test helpers: the test launcher run as a real process with an environment of the test's choosing,
// its outputs in files, every wait bounded; and a private X server for the graphics check.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testing/files.hpp"

extern char** environ;

namespace custodex::launcher::testing {

inline std::string testLauncher() { return CUSTODEX_TEST_LAUNCHER; }

// Long enough for a loaded machine; a hang still ends the test as a failure.
inline constexpr std::chrono::seconds kLimit{60};

// Asks `done` again and again until it holds or the limit passes; tells which.
inline bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = kLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

inline std::vector<char*> pointersTo(std::vector<std::string>& words) {
  std::vector<char*> out;
  for (std::string& w : words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

struct launchOutcome {
  int Status = -1;  // exit status, or 128 + signal
  std::string Out;
  std::string Err;
};

// One launcher process; killed if the test leaves it running.
class launcherProcess {
 public:
  launcherProcess(const std::vector<std::string>& args, std::vector<std::string> environment,
                  const std::filesystem::path& outputs, const std::optional<std::filesystem::path>& cwd = {})
      : outPath_(outputs / "stdout"), errPath_(outputs / "stderr") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd->c_str());
    std::vector<std::string> argv = {testLauncher()};
    argv.insert(argv.end(), args.begin(), args.end());
    const int rc =
        posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, pointersTo(argv).data(), pointersTo(environment).data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("spawn the test launcher");
  }
  ~launcherProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  launcherProcess(const launcherProcess&) = delete;
  launcherProcess& operator=(const launcherProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Waits for the end within the limit; a launcher still running then is killed and reported.
  launchOutcome finish() {
    int status = 0;
    const bool ended = waitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!ended) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      throw std::runtime_error("the launcher did not end within the limit");
    }
    pid_ = -1;
    launchOutcome outcome;
    outcome.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.Out = custodex::testing::readFile(outPath_);
    outcome.Err = custodex::testing::readFile(errPath_);
    return outcome;
  }

 private:
  pid_t pid_ = -1;
  std::filesystem::path outPath_;
  std::filesystem::path errPath_;
};

// A private X server on a display number it picks itself (-displayfd); stopped with its owner.
class xServer {
 public:
  xServer() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", "3", "-nolisten",
                                     "tcp",           "-screen",    "0", "800x600x24"};
    const int rc = posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, pointersTo(argv).data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
      ::close(fds[0]);
      throw std::runtime_error("spawn Xvfb");
    }
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (number.empty() || number.back() != '\n') {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd pfd{fds[0], POLLIN, 0};
      if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[16];
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (number.empty() || number.back() != '\n') {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      throw std::runtime_error("Xvfb reported no display");
    }
    display_ = ":" + number.substr(0, number.size() - 1);
  }
  ~xServer() {
    ::kill(pid_, SIGTERM);
    if (!waitFor([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; }, std::chrono::seconds(10))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  xServer(const xServer&) = delete;
  xServer& operator=(const xServer&) = delete;

  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

}  // namespace custodex::launcher::testing
