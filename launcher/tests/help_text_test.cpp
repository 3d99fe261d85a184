#include "core/help_text.hpp"
#include "core/launch.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace custodex::launcher {
namespace {

// The launcher as a person started it from a terminal.
constexpr const char* kProgram = "./CUSTODEX-Linux.run";
constexpr const char* kOwnTemporaryFolder =
    "mkdir -p \"$HOME/.cache/custodex-tmp\"\nTMPDIR=\"$HOME/.cache/custodex-tmp\" ./CUSTODEX-Linux.run";

constexpr const char* kMintLine =
    "Pre chýbajúce systémové súčasti v Linux Mint 22 / Ubuntu 24.04 použite:\nsudo apt update\n";

struct helpCase {
  std::string Error;
  std::string Expected;     // a part that only the chosen rule writes
  std::string NotExpected;  // a part of a rule that must lose, if any
};

TEST(LinuxHelp, FirstMatchingRuleChoosesTheAdvice) {
  const std::string install = std::string(kMintLine) + "sudo apt install ";
  const std::vector<helpCase> cases = {
      {"Chýba grafické prostredie: DISPLAY aj WAYLAND_DISPLAY sú prázdne", "bez sudo", "sudo apt"},
      {"Grafické prostredie sa nedá otvoriť (display)", "X11 alebo Wayland", ""},
      // The display rule comes before the library rows.
      {"Python/GTK: cannot open DISPLAY: libgtk-3.so.0", "X11 alebo Wayland", "sudo apt install"},
      {"write /tmp/x/lib/libc.so.6: No space left on device", "500 MB", "sudo apt"},
      {"mkdir /tmp/custodex-runtime-abc: permission denied", kOwnTemporaryFolder, "sudo apt"},
      {"open /media/cd/x: read-only file system", "noexec", ""},
      {"runtime pixbuf: start /tmp/custodex-runtime-abc/lib/ld-linux-x86-64.so.2: permission denied",
       kOwnTemporaryFolder, "SHA-256"},
      // The temporary folder does not exist: no download is damaged, whatever the path holds.
      {"Dočasný priečinok neexistuje: /home/jana/display-tmp", kOwnTemporaryFolder, "SHA-256"},
      // Ended on request (Ctrl+C, the terminal closed, kill): nothing to download again.
      {"signal: interrupt", "Ctrl+C", "SHA-256"},
      {"signal: terminated", "na žiadosť", "SHA-256"},
      {"signal: hangup", "zatvorením terminálu", "SHA-256"},
      {"signal: killed", "signál KILL", "SHA-256"},
      // A crash is no request: the general advice, with --diagnose for support.
      {"signal: segmentation fault", "--diagnose", "na žiadosť"},
      {"Python/GTK: ModuleNotFoundError: No module named 'gi': exit status 1",
       install + "python3-gi python3-gi-cairo gir1.2-gtk-3.0\n", ""},
      {"Python/GTK: No module named 'cairo': exit status 1", install + "python3-cairo python3-gi-cairo\n", ""},
      {"Python/GTK: ValueError: Namespace Gtk not available: exit status 1", install + "gir1.2-gtk-3.0\n", ""},
      {"Python/GTK: libgtk-3.so.0: cannot open shared object file", install + "libgtk-3-0t64 gir1.2-gtk-3.0\n", ""},
      {"Zenity: libX11.so.6: cannot open shared object file: exit status 127", install + "libx11-6\n", ""},
      {"Python/GTK: libEGL.so.1: cannot open shared object file", install + "libegl1\n", ""},
      {"Python/GTK: libGL.so.1: cannot open shared object file", install + "libgl1\n", ""},
      {"Python/GTK: libwayland-client.so.0: cannot open", install + "libwayland-client0\n", ""},
      {"Python/GTK: : start /tmp/rt/bin/python: no such file or directory",
       install + "python3 python3-gi python3-gi-cairo gir1.2-gtk-3.0\n", ""},
      {"Zenity: : start /tmp/rt/bin/zenity: no such file or directory", install + "zenity\n", ""},
      {"runtime archive: incorrect data check", "podpore NORVEX", "sudo apt"},
  };
  for (const helpCase& c : cases) {
    SCOPED_TRACE(c.Error);
    const std::string help = linuxHelp(c.Error, kProgram);
    EXPECT_NE(help.find(c.Expected), std::string::npos) << help;
    if (!c.NotExpected.empty()) {
      EXPECT_EQ(help.find(c.NotExpected), std::string::npos) << help;
    }
  }
}

TEST(LinuxHelp, KnownPartAndUnknownProblemShareTheOwnLibrariesParagraph) {
  const std::string known = linuxHelp("No module named 'gi'", kProgram);
  const std::string unknown = linuxHelp("something else", kProgram);
  const std::string common = unknown.substr(0, unknown.find('\n'));
  EXPECT_NE(common.find("SHA-256"), std::string::npos);
  EXPECT_NE(common.find("--extract-runtime"), std::string::npos);
  EXPECT_TRUE(known.starts_with(common + "\n" + kMintLine)) << known;
  EXPECT_EQ(unknown.find("sudo apt"), std::string::npos);
}

// The command names the launcher as it was started, as one word for the shell.
TEST(LinuxHelp, CommandStartsTheLauncherAsItWasStarted) {
  const struct {
    std::string program;
    std::string word;
  } cases[] = {
      {"/media/cdrom/PROGRAM/CUSTODEX-Linux.run", "/media/cdrom/PROGRAM/CUSTODEX-Linux.run"},
      {"./CUSTODEX-Linux.run", "./CUSTODEX-Linux.run"},
      {"/media/jana/Môj disk/PROGRAM/CUSTODEX-Linux.run", "'/media/jana/Môj disk/PROGRAM/CUSTODEX-Linux.run'"},
      {"/tmp/it's/CUSTODEX-Linux.run", "'/tmp/it'\\''s/CUSTODEX-Linux.run'"},
      {"/tmp/$(rm -rf ~)/x.run", "'/tmp/$(rm -rf ~)/x.run'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string help = linuxHelp("mkdir /tmp/x: permission denied", c.program);
    EXPECT_TRUE(help.ends_with("TMPDIR=\"$HOME/.cache/custodex-tmp\" " + c.word)) << help;
  }
}

TEST(StartedProgram, AsTypedWhenItNamesAFolderElseTheFullPath) {
  EXPECT_EQ(startedProgram("./CUSTODEX-Linux.run"), "./CUSTODEX-Linux.run");
  EXPECT_EQ(startedProgram("/media/cdrom/PROGRAM/CUSTODEX-Linux.run"), "/media/cdrom/PROGRAM/CUSTODEX-Linux.run");
  // Found on PATH: the test program's own path stands for it here.
  const std::string own = startedProgram("CUSTODEX-Linux.run");
  EXPECT_TRUE(own.starts_with("/")) << own;
  EXPECT_EQ(own, std::filesystem::canonical("/proc/self/exe").native());
}

}  // namespace
}  // namespace custodex::launcher
