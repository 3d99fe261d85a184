#include "core/launch.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "core/child_process.hpp"
#include "core/command_line.hpp"
#include "core/descriptor.hpp"
#include "core/environment.hpp"
#include "core/fonts_conf.hpp"
#include "core/graphics_check.hpp"
#include "core/help_text.hpp"
#include "core/pixbuf_cache.hpp"
#include "core/runtime_folder.hpp"
#include "core/signal_forwarding.hpp"
#include "core/unpack_runtime.hpp"
#include "core/version.hpp"

namespace custodex::launcher {

namespace {

constexpr const char* kDiagnoseSuccess = "CUSTODEX: runtime, Python, GTK, Zenity a grafické prostredie sú v poriadku.";

Result<> printLine(std::string_view text) {
  return writeAll(STDOUT_FILENO, std::string(text) + "\n", "standard output");
}

Result<int> extractRuntime(std::span<const std::byte> archive, const std::string& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0) return systemFailure("mkdir", folder, errno);
  TRY(unpackRuntime(archive, folder));
  TRY(printLine(folder));
  return 0;
}

Result<std::filesystem::path> ownExecutable() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return systemFailure("readlink", "/proc/self/exe", ec.value());
  return self;
}

// The program's end as the launcher's status: a positive status has been reported by the program
// itself; an end by a signal has not, so it becomes the launcher's failure.
Result<int> programStatus(const exitState& state) {
  if (state.Exited) return state.Code;
  return failure(describeExit(state));
}

Result<int> runProgram(const launchAction& action, std::span<const std::byte> archive) {
  // Before anything is made in the temporary folder: an ending request from here on lets the
  // launcher remove what it made.
  signalCatch catching;
  const environmentList own = processEnvironment();
  std::optional<temporaryRuntime> temporary;
  std::filesystem::path runtime;
  if (action.RuntimeDir) {
    std::error_code ec;
    runtime = std::filesystem::absolute(*action.RuntimeDir, ec);
    if (ec) return systemFailure("getcwd", "", ec.value());
  } else {
    temporary.emplace(TRY(temporaryRuntime::make(own)));
    runtime = temporary->path();
    TRY(unpackRuntime(archive, runtime, [&] { return catching.stopIfRequested(); }));
  }
  TRY(catching.stopIfRequested());
  TRY(replaceRuntimeFile(runtime, "fonts.conf", fontsConfText(runtime)));
  environmentList env = runtimeEnvironment(own, runtime);
  TRY(writeLoaderCache(runtime, env));
  appendOrigin(env, TRY(ownExecutable()));

  if (action.Kind == launchKind::graphicalStart || action.Kind == launchKind::diagnose) {
    TRY(catching.stopIfRequested());
    TRY(checkGraphics(runtime, env));
    if (action.Kind == launchKind::diagnose) {
      TRY(printLine(kDiagnoseSuccess));
      return 0;
    }
  }
  TRY(catching.stopIfRequested());
  childProcess program = TRY(childProcess::start(
      {.Program = runtime / "bin/custodex", .Args = action.ProgramArgs, .Environment = std::move(env)}));
  return programStatus(TRY(catching.forwardUntilExit(program)));
}

Result<int> run(std::span<const std::byte> archive, std::span<const std::string> args) {
  const launchAction action = parseCommandLine(args);
  switch (action.Kind) {
    case launchKind::version:
      TRY(printLine(versionLine()));
      return 0;
    case launchKind::extractRuntime:
      return extractRuntime(archive, action.ExtractFolder);
    default:
      return runProgram(action, archive);
  }
}

}  // namespace

std::string failureReport(std::string_view errorText, std::string_view program) {
  return "CUSTODEX: " + std::string(errorText) + " \n\n" + linuxHelp(errorText, program) + "\n";
}

std::string startedProgram(std::string_view argv0) {
  // A name without a folder was found on PATH, or given by a program that started us: the full
  // path starts it again from anywhere.
  if (argv0.find('/') != std::string_view::npos) return std::string(argv0);
  if (const Result<std::filesystem::path> own = ownExecutable()) return own->native();
  return "./CUSTODEX-Linux.run";
}

int runLauncher(std::span<const std::byte> archive, std::span<const std::string> args, std::string_view argv0) {
  const Result<int> status = run(archive, args);
  if (status) return *status;
  // Nothing better can be done if even standard error is gone (a closed terminal).
  (void)writeAll(STDERR_FILENO, failureReport(status.error().Text, startedProgram(argv0)), "standard error");
  return 1;
}

}  // namespace custodex::launcher
