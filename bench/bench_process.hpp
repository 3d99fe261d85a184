// Runs a child process for the end-to-end benchmarks: its standard output, its standard error line by
// line with the time each line came, its wall and CPU times and the bytes it read.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench_fixture.hpp"

// Spawns a child with all three standard streams on pipes, feeds it one input string, then drains
// its output and error until both reach end of file. Only after that does it wait for the exit,
// read the I/O counter while the process is still a zombie, and finally reap it for status and CPU
// times. That order matters, because the /proc entry disappears once the child is reaped.
extern char** environ;

namespace benchfixture {

struct processRun {
  int Status = -1;
  double Wall = 0;
  double User = 0;
  double System = 0;
  std::int64_t ReadChars = 0;  // rchar of the finished process and its reaped children
  std::string Out;
  std::string Err;
  std::vector<std::pair<double, std::string>> Lines;  // standard error, each line with its time
};

// Reads name and value pairs until the wanted key turns up; yields -1 when the file cannot be
// opened or lacks that key.
inline std::int64_t readChars(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  std::int64_t value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

// Owns the descriptors of one pipe end until they are closed.
struct pipeEnds {
  int Read = -1;
  int Write = -1;
  pipeEnds() {
    int fds[2];
    // Close-on-exec keeps the child from inheriting these ends; the copies dup2 makes on 0, 1 and
    // 2 lose the flag and survive the exec.
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    Read = fds[0];
    Write = fds[1];
  }
  pipeEnds(const pipeEnds&) = delete;
  pipeEnds& operator=(const pipeEnds&) = delete;
  ~pipeEnds() {
    closeRead();
    closeWrite();
  }
  void closeRead() {
    // Resetting to -1 makes a second close harmless, so the destructor can follow an explicit
    // close.
    if (Read >= 0) ::close(Read);
    Read = -1;
  }
  void closeWrite() {
    if (Write >= 0) ::close(Write);
    Write = -1;
  }
};

inline processRun runChild(const std::vector<std::string>& command, const std::string& input) {
  pipeEnds in, out, err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.Read, 0);
  posix_spawn_file_actions_adddup2(&actions, out.Write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.Write, 2);
  std::vector<char*> argv;
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const steady::time_point start = steady::now();
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + command[0]);
  // The parent has to drop its copies of the child's ends: while it held a write end of out or
  // err, read would never report end of file and the loop below would not finish.
  in.closeRead();
  out.closeWrite();
  err.closeWrite();
  // A password line is far below the pipe's capacity: it never blocks.
  if (!input.empty() && ::write(in.Write, input.data(), input.size()) != static_cast<ssize_t>(input.size()))
    throw std::runtime_error("cannot write the password line");
  in.closeWrite();

  processRun run;
  std::string partial;
  for (int open = 2; open > 0;) {
    // A closed end is -1 here, which poll ignores, so one stream can finish before the other.
    pollfd fds[2] = {{out.Read, POLLIN, 0}, {err.Read, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        (i == 0 ? out : err).closeRead();
        --open;
        continue;
      }
      if (i == 0) {
        run.Out.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      run.Err.append(buffer, static_cast<std::size_t>(n));
      partial.append(buffer, static_cast<std::size_t>(n));
      // Reading "a\nb" records "a" and keeps "b" until its newline comes; an unterminated tail
      // ends up in Err only.
      for (std::size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1))
        run.Lines.emplace_back(secondsSince(start), partial.substr(0, end));
    }
  }
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
  run.Wall = secondsSince(start);
  run.ReadChars = readChars(pid);
  rusage usage{};
  int status = 0;
  ::wait4(pid, &status, 0, &usage);
  // Death by signal follows the shell convention: signal 9 gives 137.
  run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  run.User = seconds(usage.ru_utime);
  run.System = seconds(usage.ru_stime);
  return run;
}

}  // namespace benchfixture
