// Test helper: a private X display (Xvfb with its own session bus, started by tests/screen/display.py)
// for tests that drive real windows, and the same script's commands that press, type and wait in
// it as a person would. Only test programs of modules that link custodex_platform may include it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"
#include "platform/process.hpp"
#include "testing/environment.hpp"
#include "testing/locations.hpp"

extern char** environ;

namespace custodex::testing {

// The system's interpreter: it has the GTK and AT-SPI bindings, which one on PATH may lack.
inline constexpr const char* kSystemPython = "/usr/bin/python3";

inline std::string displayScript() { return (sourceDir() / "tests/screen/display.py").string(); }

// Runs `program` with `args` to its end, as runCaptured does, but ends it after `limit`: a hang guard
// for the programs that drive the display.
inline Result<processRun> runBounded(const std::string& program, const std::vector<std::string>& args,
                                     std::chrono::seconds limit) {
  const Context ctx;
  std::mutex mutex;
  std::condition_variable wake;
  bool done = false;
  std::thread guard([&] {
    std::unique_lock lock(mutex);
    if (!wake.wait_for(lock, limit, [&] { return done; })) ctx.cancel();
  });
  Result<processRun> ran = runCaptured(ctx, program, args);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  wake.notify_one();
  guard.join();
  if (!ran && is(ran.error(), errContextCanceled))
    return Error(program + " " + (args.empty() ? "" : args.front()) + " did not finish within " +
                 std::to_string(limit.count()) + " s");
  return ran;
}

// What a finished driving program said: its standard output on success, else its complaint.
inline Result<std::string> toolOutput(const std::string& what, Result<processRun> ran) {
  if (!ran) return ran.error();
  std::string out = std::move(ran->Out);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  if (ran->Status == 0) return out;
  std::string err = std::move(ran->Err);
  while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
  if (err.empty()) err = what + " ended with status " + std::to_string(ran->Status);
  return Error(err);
}

// Runs display.py with `args` (press, wait, wait-gone, enabled, type, key, screenshot) inside the
// current display; its standard output on success, its one-line complaint otherwise. `limit` only
// guards against a hang: it stays above any --timeout handed to the command.
inline Result<std::string> displayTool(std::vector<std::string> args,
                                       std::chrono::seconds limit = std::chrono::seconds(60)) {
  std::vector<std::string> argv{displayScript()};
  argv.insert(argv.end(), args.begin(), args.end());
  return toolOutput("display.py " + (args.empty() ? std::string() : args.front()),
                    runBounded(kSystemPython, argv, limit));
}

// What a driving command printed, or its complaint: one comparison shows either.
inline std::string printed(const Result<std::string>& result) {
  return result ? *result : "<failed> " + result.error().message();
}

// Types `text` with the keyboard into whatever has the keyboard focus (an entry without a name of its
// own, such as a file chooser's location), as a person would.
inline Result<std::string> typeIntoFocus(const std::string& text) {
  return toolOutput("xdotool type",
                    runBounded("xdotool", {"type", "--delay", "30", "--", text}, std::chrono::seconds(60)));
}

// The running children of this test process whose program is called `name` ("zenity"): a dialog
// that is gone from the screen must be gone from here too, waited for.
inline int childrenCalled(const std::string& name) {
  int count = 0;
  const std::string parent = std::to_string(::getpid());
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!in || !std::getline(in, stat)) continue;
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses, so look from the last one.
    const std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == parent && stat.substr(open + 1, close - open - 1) == name) ++count;
  }
  return count;
}

// A call (a dialog, a loop over screens) running on a task of its own while the test drives the
// display as the user. Leaving the scope waits for it; a call still running `limit` after the test
// began to wait ends the test program, since nothing else would end it and a hang must fail the run.
template <class T>
class backgroundCall {
 public:
  static constexpr auto kLimit = std::chrono::seconds(120);

  explicit backgroundCall(std::function<T()> call) : future_(std::async(std::launch::async, std::move(call))) {}
  ~backgroundCall() {
    if (future_.valid()) settle(kLimit);
  }
  backgroundCall(const backgroundCall&) = delete;
  backgroundCall& operator=(const backgroundCall&) = delete;

  T get(std::chrono::seconds limit = kLimit) {
    settle(limit);
    return future_.get();
  }

 private:
  void settle(std::chrono::seconds limit) {
    if (future_.wait_for(limit) == std::future_status::ready) return;
    std::fprintf(stderr, "a call under test still runs after %lld s\n", static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::abort();
  }

  std::future<T> future_;
};

// `display.py serve` for as long as this object lives, with DISPLAY and DBUS_SESSION_BUS_ADDRESS of
// the test process pointing at it, so that every child the test starts opens its windows there.
// Throws when the display does not come up: the test fails with the reason (scripts/setup installs
// Xvfb, so a missing display is a broken machine, never a reason to skip).
class virtualDisplay {
 public:
  virtualDisplay() {
    start();
    try {
      readAnnouncement();
    } catch (...) {
      stop();
      throw;
    }
  }
  ~virtualDisplay() { stop(); }
  virtualDisplay(const virtualDisplay&) = delete;
  virtualDisplay& operator=(const virtualDisplay&) = delete;

  const std::string& display() const { return display_; }

 private:
  static constexpr auto kStartLimit = std::chrono::seconds(30);
  // display.py stops its server and bus within a few seconds of its input ending.
  static constexpr auto kStopLimit = std::chrono::seconds(20);
  static constexpr auto kKillGrace = std::chrono::seconds(5);

  void start() {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe for display.py");
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      throw std::runtime_error("pipe for display.py");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    // Standard error stays the test's own: what display.py says about a failed start shows in the log.
    const std::string script = displayScript();
    std::vector<char*> argv{const_cast<char*>(kSystemPython), const_cast<char*>(script.c_str()),
                            const_cast<char*>("serve"), nullptr};
    const int rc = ::posix_spawn(&pid_, kSystemPython, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
      ::close(in[1]);
      ::close(out[0]);
      pid_ = -1;
      throw std::runtime_error(std::string("cannot start display.py serve: ") + ::strerror(rc));
    }
    in_ = in[1];
    out_ = out[0];
  }

  // "DISPLAY=:N", "DBUS_SESSION_BUS_ADDRESS=..." and "ready", each on a line of its own.
  void readAnnouncement() {
    const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
    std::string pending;
    std::string display, bus;
    for (;;) {
      for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, nl);
        pending.erase(0, nl + 1);
        if (line.starts_with("DISPLAY="))
          display = line.substr(8);
        else if (line.starts_with("DBUS_SESSION_BUS_ADDRESS="))
          bus = line.substr(25);
        else if (line == "ready") {
          if (display.empty() || bus.empty()) throw std::runtime_error("display.py serve was ready without a display");
          announce(display, bus);
          return;
        }
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) throw std::runtime_error("display.py serve was not ready within 30 s");
      pollfd fd{out_, POLLIN, 0};
      const int n = ::poll(&fd, 1, static_cast<int>(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(out_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) throw std::runtime_error("display.py serve ended before its display was ready");
      pending.append(buffer, static_cast<std::size_t>(got));
    }
  }

  void announce(const std::string& display, const std::string& bus) {
    display_ = display;
    set("DISPLAY", display.c_str());
    set("DBUS_SESSION_BUS_ADDRESS", bus.c_str());
    // The same surroundings display.py gives its own children: X11 alone, the accessibility bus found
    // through this session bus, and the toolkit's own labels (a header bar's "Close") untranslated.
    set("GDK_BACKEND", "x11");
    set("WAYLAND_DISPLAY", nullptr);
    set("AT_SPI_BUS_ADDRESS", nullptr);
    set("NO_AT_BRIDGE", nullptr);
    set("LC_ALL", "C.UTF-8");
  }

  void set(const char* name, const char* value) { env_.push_back(std::make_unique<scopedEnv>(name, value)); }

  bool reaped(std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      int status = 0;
      const pid_t r = ::waitpid(pid_, &status, WNOHANG);
      if (r == pid_ || (r < 0 && errno != EINTR)) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  // The end of its input tells display.py to stop; a server that hangs is ended by signal.
  void stop() {
    while (!env_.empty()) env_.pop_back();
    if (in_ >= 0) ::close(in_);
    in_ = -1;
    if (pid_ > 0 && !reaped(kStopLimit)) {
      ::kill(pid_, SIGTERM);
      if (!reaped(kKillGrace)) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
      }
    }
    pid_ = -1;
    if (out_ >= 0) ::close(out_);
    out_ = -1;
  }

  pid_t pid_ = -1;
  int in_ = -1;   // display.py's standard input: closing it ends the display
  int out_ = -1;  // its standard output, kept open until it has ended
  std::string display_;
  std::vector<std::unique_ptr<scopedEnv>> env_;
};

}  // namespace custodex::testing
