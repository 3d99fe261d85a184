// Child processes of the launcher: started from an argument vector with an explicit environment
// (never through a shell), always waited for.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/environment.hpp"
#include "core/result.hpp"

namespace custodex::launcher {

struct exitState {
  bool Exited = false;  // ended by exit with Code; otherwise killed by Signal
  int Code = 0;
  int Signal = 0;
  bool succeeded() const { return Exited && Code == 0; }
};

// "exit status 2", "signal: interrupt".
std::string describeExit(const exitState& state);

enum class outputMode {
  inherit,        // the launcher's own standard input, output and error
  captureApart,   // output and error captured separately, input empty
  captureJoined,  // output and error captured together, input empty
};

struct processCommand {
  std::filesystem::path Program;
  std::vector<std::string> Args;  // after the program's own name
  environmentList Environment;
  outputMode Output = outputMode::inherit;
};

struct capturedRun;

class childProcess {
 public:
  childProcess(childProcess&& other) noexcept;
  childProcess& operator=(childProcess&&) = delete;
  childProcess(const childProcess&) = delete;
  childProcess& operator=(const childProcess&) = delete;
  // A child nobody waited for is killed and reaped, so none is left behind.
  ~childProcess();

  // Starts with inherited standard streams and no signal blocked in the child.
  static Result<childProcess> start(const processCommand& command);

  pid_t pid() const { return pid_; }
  Result<exitState> wait();
  // The state if the child has ended, without blocking.
  Result<std::optional<exitState>> poll();

 private:
  friend Result<capturedRun> runCaptured(const processCommand& command);
  explicit childProcess(pid_t pid, std::string program) : pid_(pid), program_(std::move(program)) {}
  pid_t pid_ = -1;
  std::string program_;
};

struct capturedRun {
  std::string Out;  // with captureJoined: output and error together
  std::string Err;
  exitState State;
};

// Runs to the end with output captured (command.Output must be one of the capturing modes).
Result<capturedRun> runCaptured(const processCommand& command);

}  // namespace custodex::launcher
