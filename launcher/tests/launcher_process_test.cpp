// The test launcher (this build's launcher carrying a runtime whose program is a shell script) run
// as a real process: its own modes, the runtime folder, the environment, the graphics check, exit
// statuses and signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "launcher_process.hpp"
#include "scratch.hpp"
#include "testing/files.hpp"

namespace custodex::launcher {
namespace {

using custodex::testing::namesIn;
using custodex::testing::readFile;
using custodex::testing::writeFile;
using testing::launcherProcess;
using testing::launchOutcome;
using testing::scratchFolder;
using testing::waitFor;

constexpr const char* kDiagnoseSuccess =
    "CUSTODEX: runtime, Python, GTK, Zenity a grafické prostredie sú v poriadku.\n";

unsigned modeOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) throw std::runtime_error("lstat " + path.native());
  return st.st_mode & 07777;
}

// A scratch folder with TMPDIR (which must be empty again after every run) and room for outputs.
class launcherFixture : public ::testing::Test {
 protected:
  launcherFixture() {
    std::filesystem::create_directory(tmp());
    std::filesystem::create_directory(scratch_ / "outputs");
  }
  std::filesystem::path tmp() const { return scratch_ / "tmp"; }
  std::filesystem::path at(const std::string& name) const { return scratch_ / name; }

  // No display unless a test adds one.
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=" + scratch_.path().native(), "LANG=C.UTF-8",
                                    "TMPDIR=" + tmp().native()};
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  launchOutcome run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                    const std::optional<std::filesystem::path>& cwd = {}) {
    launcherProcess launcher(args, environment(extraEnv), scratch_ / "outputs", cwd);
    return launcher.finish();
  }

  void expectTemporaryFolderGone() const { EXPECT_TRUE(namesIn(tmp()).empty()) << "the runtime folder was left"; }

  scratchFolder scratch_;
};

// name -> value from `env` output; a name seen twice is recorded with both values joined by '\n'.
std::map<std::string, std::string> environmentFile(const std::filesystem::path& file) {
  std::map<std::string, std::string> vars;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string& slot = vars[line.substr(0, eq)];
    slot += (slot.empty() ? "" : "\n") + line.substr(eq + 1);
  }
  return vars;
}

void expectFailureLine(const launchOutcome& outcome, const std::string& error) {
  EXPECT_EQ(outcome.Status, 1);
  EXPECT_TRUE(outcome.Err.starts_with("CUSTODEX: " + error + " \n\n")) << outcome.Err;
  EXPECT_TRUE(outcome.Err.ends_with("\n")) << outcome.Err;
  EXPECT_GT(outcome.Err.size(), ("CUSTODEX: " + error + " \n\n\n").size()) << "no help text";
}

TEST_F(launcherFixture, VersionLine) {
  const launchOutcome outcome = run({"--version"});
  EXPECT_EQ(outcome.Status, 0);
  EXPECT_EQ(outcome.Out, "CUSTODEX 0.9.0 (portable Linux x86_64)\n");
  EXPECT_EQ(outcome.Err, "");
  expectTemporaryFolderGone();
}

TEST_F(launcherFixture, ExtractsIntoANewFolderOnly) {
  const std::string folder = at("runtimes").native() + "/./fresh";
  std::filesystem::create_directory(at("runtimes"));

  const launchOutcome made = run({"--extract-runtime", folder});

  EXPECT_EQ(made.Status, 0) << made.Err;
  EXPECT_EQ(made.Out, folder + "\n");
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(folder + "/bin/custodex"), 0700u);
  EXPECT_EQ(modeOf(folder + "/runtime-files.json"), 0600u);
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/lib/ld-linux-x86-64.so.2"));
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/usr/lib/pixbuf-loaders/libpixbufloader-ico.so"));
  const std::set<std::string> before = namesIn(folder);

  const launchOutcome again = run({"--extract-runtime", folder});

  expectFailureLine(again, "mkdir " + folder + ": file exists");
  EXPECT_EQ(again.Out, "");
  EXPECT_EQ(namesIn(folder), before);
  expectTemporaryFolderGone();
}

TEST_F(launcherFixture, RuntimeDirIsUsedAsItIsAndKept) {
  ASSERT_EQ(run({"--extract-runtime", at("rt").native()}).Status, 0);
  writeFile(at("rt/fonts.conf"), "stale");
  writeFile(at("rt/loaders.cache"), "stale");

  // A relative folder is made absolute against the launcher's working folder.
  const launchOutcome outcome = run({"--runtime-dir", "rt", "env", at("env.txt").native()}, {}, scratch_.path());

  EXPECT_EQ(outcome.Status, 0) << outcome.Err;
  const std::string runtime = at("rt").native();
  EXPECT_EQ(environmentFile(at("env.txt"))["CUSTODEX_RUNTIME"], runtime);
  EXPECT_TRUE(std::filesystem::is_regular_file(at("rt/bin/custodex")));
  const std::string fonts = readFile(at("rt/fonts.conf"));
  EXPECT_NE(fonts.find("<dir>" + runtime + "/usr/share/fonts</dir>"), std::string::npos) << fonts;
  const std::string cache = readFile(at("rt/loaders.cache"));
  EXPECT_NE(cache.find("\"" + runtime + "/usr/lib/pixbuf-loaders/libpixbufloader-ico.so\""), std::string::npos)
      << cache;
  EXPECT_EQ(modeOf(at("rt/fonts.conf")), 0600u);
  EXPECT_EQ(modeOf(at("rt/loaders.cache")), 0600u);
  expectTemporaryFolderGone();
}

TEST_F(launcherFixture, ImageLoaderFailureNamesTheToolsError) {
  ASSERT_EQ(run({"--extract-runtime", at("rt").native()}).Status, 0);
  std::filesystem::remove(at("rt/usr/bin/gdk-pixbuf-query-loaders"));
  writeFile(at("rt/usr/bin/gdk-pixbuf-query-loaders"), "not a program");

  const launchOutcome outcome = run({"--runtime-dir", at("rt").native(), "exit", "0"});

  EXPECT_EQ(outcome.Status, 1);
  EXPECT_TRUE(outcome.Err.starts_with("CUSTODEX: runtime pixbuf: ")) << outcome.Err;
  EXPECT_NE(outcome.Err.find(": exit status "), std::string::npos) << outcome.Err;
  EXPECT_TRUE(std::filesystem::is_directory(at("rt")));
}

TEST_F(launcherFixture, ProgramGetsTheRuntimeEnvironmentAndTheLaunchersPath) {
  const launchOutcome outcome =
      run({"env", at("env.txt").native()},
          {"GTK_THEME=HighContrast", "CUSTODEX_ORIGIN=/stale", "KEEP_ME=kept", "GI_TYPELIB_PATH=/opt/typelibs"});

  ASSERT_EQ(outcome.Status, 0) << outcome.Err;
  auto vars = environmentFile(at("env.txt"));
  const std::string runtime = vars["CUSTODEX_RUNTIME"];
  EXPECT_TRUE(runtime.starts_with(tmp().native() + "/custodex-runtime-")) << runtime;
  EXPECT_EQ(vars["CUSTODEX_ORIGIN"], std::filesystem::canonical(testing::testLauncher()).native());
  EXPECT_EQ(vars["GTK_THEME"], "Adwaita:dark");
  EXPECT_EQ(vars["GI_TYPELIB_PATH"], runtime + "/usr/lib/girepository-1.0");
  EXPECT_EQ(vars["KEEP_ME"], "kept");
  EXPECT_EQ(vars["CUSTODEX_PYTHON"], runtime + "/bin/python");
  EXPECT_EQ(vars["GDK_PIXBUF_MODULE_FILE"], runtime + "/loaders.cache");
  EXPECT_EQ(vars["PATH"], runtime + "/bin:/usr/bin:/bin");
  expectTemporaryFolderGone();
}

struct statusCase {
  std::vector<std::string> Args;
  int Status;
  std::string Out;
  std::string Err;  // the whole standard error, or the failure's error text when Status is 1
};

TEST_F(launcherFixture, ProgramStatusIsPassedOnAndItsDeathReported) {
  const std::vector<statusCase> cases = {
      {{"exit", "0"}, 0, "", ""},
      {{"exit", "2"}, 2, "", ""},
      {{"kill-self", "INT"}, 1, "", "signal: interrupt"},
      {{"kill-self", "TERM"}, 1, "", "signal: terminated"},
      // Command-line modes need no graphical session.
      {{"--check-archive", "x"}, 0, "check-archive x\n", ""},
      // Without its folder it is an ordinary argument of the program.
      {{"--runtime-dir"}, 97, "", "unknown: --runtime-dir\n"},
      {{"args", "--version", "--diagnose", "a b"}, 0, "--version\n--diagnose\na b\n", ""},
  };
  for (const statusCase& c : cases) {
    SCOPED_TRACE(c.Args.front());
    const launchOutcome outcome = run(c.Args);
    EXPECT_EQ(outcome.Out, c.Out);
    if (c.Status == 1) {
      expectFailureLine(outcome, c.Err);
    } else {
      EXPECT_EQ(outcome.Status, c.Status);
      EXPECT_EQ(outcome.Err, c.Err);
    }
    expectTemporaryFolderGone();
  }
}

TEST_F(launcherFixture, DiagnoseWithoutADisplayExplainsTheGraphicalSession) {
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"DISPLAY=", "WAYLAND_DISPLAY="}}) {
    const launchOutcome outcome = run({"--diagnose"}, env);
    expectFailureLine(outcome, "Chýba grafické prostredie: DISPLAY aj WAYLAND_DISPLAY sú prázdne");
    const std::string help = outcome.Err.substr(outcome.Err.find("\n\n") + 2);
    EXPECT_NE(help.find("grafick"), std::string::npos) << help;
    EXPECT_EQ(outcome.Out, "");
    expectTemporaryFolderGone();
  }
}

TEST_F(launcherFixture, GraphicsCheckOnARealDisplay) {
  testing::xServer x;

  const launchOutcome diagnosed = run({"--diagnose"}, {"DISPLAY=" + x.display()});
  EXPECT_EQ(diagnosed.Status, 0) << diagnosed.Err;
  EXPECT_EQ(diagnosed.Out, kDiagnoseSuccess);
  expectTemporaryFolderGone();

  const launchOutcome started = run({}, {"DISPLAY=" + x.display()});
  EXPECT_EQ(started.Status, 0) << started.Err;
  EXPECT_EQ(started.Out, "started without arguments\n");
  expectTemporaryFolderGone();

  // A display that nobody serves: the probe says so with its own status.
  const launchOutcome unserved = run({"--diagnose"}, {"DISPLAY=:65001"});
  expectFailureLine(unserved, "Grafické prostredie sa nedá otvoriť (display)");
  expectTemporaryFolderGone();
}

// True when the process holds none of SIGINT, SIGTERM and SIGHUP pending: the launcher has taken them.
bool noSignalPending(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const unsigned long long mask = (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1)) | (1ULL << (SIGHUP - 1));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigPnd:") || line.starts_with("ShdPnd:")) {
      if (std::stoull(line.substr(7), nullptr, 16) & mask) return false;
    }
  }
  return true;
}

TEST_F(launcherFixture, FirstSignalIsForwardedOnceAndLaterOnesAbsorbed) {
  // SIGHUP: the terminal the launcher was started from has been closed.
  for (const auto& [sig, name] :
       std::vector<std::pair<int, std::string>>{{SIGINT, "INT"}, {SIGTERM, "TERM"}, {SIGHUP, "HUP"}}) {
    SCOPED_TRACE(name);
    const std::filesystem::path record = at("signals-" + name);
    const std::string marker = at("marker-" + name).native();
    launcherProcess launcher({"wait-signals", record.native(), marker}, environment(), at("outputs"));
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(marker + ".ready"); }));

    ASSERT_EQ(::kill(launcher.pid(), sig), 0);
    ASSERT_TRUE(waitFor([&] { return readFile(record) == name + "\n"; })) << readFile(record);
    ASSERT_EQ(::kill(launcher.pid(), SIGINT), 0);
    ASSERT_EQ(::kill(launcher.pid(), SIGTERM), 0);
    ASSERT_EQ(::kill(launcher.pid(), SIGHUP), 0);
    ASSERT_TRUE(waitFor([&] { return noSignalPending(launcher.pid()); }));
    writeFile(marker + ".finish", "");
    const launchOutcome outcome = launcher.finish();

    EXPECT_EQ(outcome.Status, 0) << outcome.Err;
    EXPECT_EQ(readFile(record), name + "\n");
    expectTemporaryFolderGone();
  }
}

// The advice under a failure fits its cause: a temporary folder that does not exist is not a
// damaged download, and neither is a program ended on request. The commands offered start the
// launcher the way it was started.
TEST_F(launcherFixture, AdviceFitsTheCause) {
  const std::string launcher = testing::testLauncher();
  const std::string missing = at("nikde").native();
  const struct {
    std::string what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string error;   // the failure line's text
    std::string advice;  // a part that only the fitting advice has
  } cases[] = {
      {"TMPDIR names no folder",
       {"exit", "0"},
       {"TMPDIR=" + missing},
       "Dočasný priečinok neexistuje: " + missing,
       "TMPDIR=\"$HOME/.cache/custodex-tmp\" " + launcher + "\n"},
      {"the program ended by Ctrl+C", {"kill-self", "INT"}, {}, "signal: interrupt", "Ctrl+C"},
      {"the program ended by the terminal's hang-up", {"kill-self", "HUP"}, {}, "signal: hangup", "Ctrl+C"},
      {"the program killed", {"kill-self", "KILL"}, {}, "signal: killed", "signál KILL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> env = environment();
    if (!c.env.empty()) std::erase_if(env, [](const std::string& e) { return e.starts_with("TMPDIR="); });
    env.insert(env.end(), c.env.begin(), c.env.end());
    launcherProcess process(c.args, env, at("outputs"));
    const launchOutcome outcome = process.finish();
    expectFailureLine(outcome, c.error);
    EXPECT_NE(outcome.Err.find(c.advice), std::string::npos) << outcome.Err;
    EXPECT_EQ(outcome.Err.find("SHA-256"), std::string::npos) << outcome.Err;
    EXPECT_FALSE(std::filesystem::exists(missing));
    expectTemporaryFolderGone();
  }
}

bool ended(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("State:")) return line.find('Z') != std::string::npos || line.find('X') != std::string::npos;
  return true;
}

// Whether no process holds the folder's lock any more.
bool lockFree(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// Only SIGKILL keeps the launcher from removing its runtime folder. A later start removes such a
// folder once no process of its run is left -- but not while the program still runs in it (its
// launcher alone was killed), and never a folder that another run may have only just made.
TEST_F(launcherFixture, RuntimeOfAKilledRunIsRemovedByTheNextStart) {
  const std::filesystem::path unmarked = tmp() / "custodex-runtime-nov1Ab";
  std::filesystem::create_directory(unmarked);
  const std::string marker = at("marker").native();
  launcherProcess killed({"wait-signals", at("signals").native(), marker}, environment(), at("outputs"));
  ASSERT_TRUE(waitFor(
      [&] { return std::filesystem::exists(marker + ".ready") && readFile(marker + ".ready").ends_with("\n"); }));
  const pid_t program = std::stoi(readFile(marker + ".ready"));
  std::set<std::string> left = namesIn(tmp());
  ASSERT_EQ(left.size(), 2u);
  left.erase(unmarked.filename().native());
  const std::filesystem::path runtime = tmp() / *left.begin();
  EXPECT_TRUE(std::filesystem::is_regular_file(runtime / ".custodex-run"));

  // The launcher killed, its program still running in the runtime.
  ASSERT_EQ(::kill(killed.pid(), SIGKILL), 0);
  (void)killed.finish();
  const launchOutcome whileItRuns = run({"exit", "0"});
  EXPECT_EQ(whileItRuns.Status, 0) << whileItRuns.Err;
  EXPECT_TRUE(std::filesystem::is_directory(runtime / "bin"));

  // Nothing of the run is left now (the program's last short-lived child, a sleep, included).
  ASSERT_EQ(::kill(program, SIGKILL), 0);
  ASSERT_TRUE(waitFor([&] { return ended(program) && lockFree(runtime); }));
  const launchOutcome afterwards = run({"exit", "0"});
  EXPECT_EQ(afterwards.Status, 0) << afterwards.Err;
  EXPECT_EQ(namesIn(tmp()), std::set<std::string>{unmarked.filename().native()});
}

}  // namespace
}  // namespace custodex::launcher
