// Our age tool (build/tools/age) against the reference age command, both ways, on a terminal driven
// by expect: the passphrase is asked there and nowhere else. Every case that gets past the
// passphrase costs about a second of scrypt per side, hence few and full cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/files.hpp"
#include "testing/process.hpp"
#include "testing/scratch.hpp"

namespace custodex::ageconsole {
namespace {

namespace fs = std::filesystem;
using custodex::testing::contentOf;
using custodex::testing::readFile;
using custodex::testing::writeFile;

const std::string kOurs = CUSTODEX_BUILD_DIR "/tools/age";
// Not ASCII on purpose: both tools must take the passphrase as the same UTF-8 bytes.
constexpr std::string_view kPassphrase = "Šifrované heslo 2026";
// Over three 64 KiB chunks, and not a whole number of them.
const std::string kPlain = contentOf(3 * 65536 + 1234, 7);

// Runs a shell command line on a terminal; each passphrase prompt gets the next answer (the last one
// again when they run out). Returns the exit status and what the terminal showed.
struct terminalRun {
  int Status = -1;
  std::string Shown;
  int Prompts = 0;
};
terminalRun onTerminal(const std::string& shellLine, std::vector<std::string> answers) {
  std::string list;
  for (const auto& a : answers) list += " {" + a + "}";
  const std::string script =
      "encoding system utf-8\n"
      "set timeout 300\n"
      "log_user 1\n"
      "set answers [list" +
      list +
      "]\n"
      "set n 0\n"
      "spawn -noecho sh -c {" +
      shellLine +
      "}\n"
      "expect {\n"
      "  -re {passphrase[^:]*:} {\n"
      "    send -- [lindex $answers [expr {min($n, [llength $answers] - 1)}]]; send \"\\r\"; incr n\n"
      "    exp_continue }\n"
      "  timeout { exit 97 }\n"
      "  eof\n"
      "}\n"
      "lassign [wait] pid spawnid oserr status\n"
      "puts stderr \"PROMPTS $n\"\n"
      "exit $status\n";
  const auto result = custodex::testing::runProcess("env", {"LC_ALL=C.UTF-8", "expect", "-c", script});
  terminalRun run{result.status, result.out, 0};
  if (const auto at = result.err.rfind("PROMPTS "); at != std::string::npos)
    run.Prompts = std::stoi(result.err.substr(at + 8));
  return run;
}

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(AgeConsoleInterop, OursEncryptsTheReferenceDecryptsAndBack) {
  const auto dir = custodex::testing::scratch();
  const fs::path plain = dir.path() / "data.tar";
  writeFile(plain, kPlain);

  // Ours from a file to a file; the reference decrypts it.
  auto run =
      onTerminal(kOurs + " -p -o " + quoted(dir.path() / "ours.age") + " " + quoted(plain), {std::string(kPassphrase)});
  ASSERT_EQ(run.Status, 0) << run.Shown;
  EXPECT_EQ(run.Prompts, 2) << "asked and confirmed";
  EXPECT_EQ(run.Shown.find(kPassphrase), std::string::npos) << "typed without echo: " << run.Shown;
  // One scrypt stanza (150 bytes of header with the MAC), the nonce, and a tag per chunk.
  EXPECT_EQ(fs::file_size(dir.path() / "ours.age"), 150 + 16 + kPlain.size() + 4 * 16);
  run = onTerminal("age -d -o " + quoted(dir.path() / "by-reference.tar") + " " + quoted(dir.path() / "ours.age"),
                   {std::string(kPassphrase)});
  ASSERT_EQ(run.Status, 0) << run.Shown;
  EXPECT_EQ(readFile(dir.path() / "by-reference.tar"), kPlain);

  // The reference encrypts; ours decrypts through the standard streams.
  run =
      onTerminal("age -p -o " + quoted(dir.path() / "reference.age") + " " + quoted(plain), {std::string(kPassphrase)});
  ASSERT_EQ(run.Status, 0) << run.Shown;
  run = onTerminal(
      kOurs + " --decrypt < " + quoted(dir.path() / "reference.age") + " > " + quoted(dir.path() / "by-ours.tar"),
      {std::string(kPassphrase)});
  ASSERT_EQ(run.Status, 0) << run.Shown;
  EXPECT_EQ(run.Prompts, 1);
  EXPECT_EQ(readFile(dir.path() / "by-ours.tar"), kPlain);

  // Ours encrypts from standard input to standard output ("-o -" only where it is not the terminal).
  run = onTerminal(kOurs + " -p < " + quoted(plain) + " > " + quoted(dir.path() / "piped.age"),
                   {std::string(kPassphrase)});
  ASSERT_EQ(run.Status, 0) << run.Shown;
  run = onTerminal("age -d " + quoted(dir.path() / "piped.age") + " > " + quoted(dir.path() / "piped.tar"),
                   {std::string(kPassphrase)});
  ASSERT_EQ(run.Status, 0) << run.Shown;
  EXPECT_EQ(readFile(dir.path() / "piped.tar"), kPlain);
}

// Every failure: exit status 1, a message, and no output file left behind.
TEST(AgeConsoleInterop, FailuresLeaveNoOutput) {
  const auto dir = custodex::testing::scratch();
  const fs::path plain = dir.path() / "data.tar";
  writeFile(plain, kPlain);
  auto made =
      onTerminal("age -p -o " + quoted(dir.path() / "good.age") + " " + quoted(plain), {std::string(kPassphrase)});
  ASSERT_EQ(made.Status, 0) << made.Shown;
  const std::string good = readFile(dir.path() / "good.age");

  std::string damaged = good;
  damaged[150 + 16 + 70000] ^= 0x01;  // in the second chunk: the first one decrypts, then it fails
  writeFile(dir.path() / "damaged.age", damaged);
  writeFile(dir.path() / "truncated.age", std::string_view(good).substr(0, good.size() - 100));
  writeFile(dir.path() / "taken.tar", "already here");

  struct testCase {
    const char* Name;
    std::string Line;
    std::vector<std::string> Answers;
    int Prompts;
    std::string Message;
  };
  const fs::path out = dir.path() / "out.tar";
  const testCase cases[] = {
      {"wrong passphrase",
       kOurs + " -d -o " + quoted(out) + " " + quoted(dir.path() / "good.age"),
       {"nesprávne heslo"},
       1,
       "Zadané heslo nie je správne"},
      {"damaged payload",
       kOurs + " -d -o " + quoted(out) + " " + quoted(dir.path() / "damaged.age"),
       {std::string(kPassphrase)},
       1,
       "age: error:"},
      {"truncated file",
       kOurs + " -d -o " + quoted(out) + " " + quoted(dir.path() / "truncated.age"),
       {std::string(kPassphrase)},
       1,
       "age: error:"},
      {"confirmation differs",
       kOurs + " -p -o " + quoted(out) + " " + quoted(plain),
       {std::string(kPassphrase), "iné"},
       2,
       "Zadané heslá sa nezhodujú"},
      {"empty passphrase", kOurs + " -p -o " + quoted(out) + " " + quoted(plain), {""}, 1, "Heslo nesmie byť prázdne"},
      {"binary output to the terminal", kOurs + " -p " + quoted(plain), {std::string(kPassphrase)}, 0, "terminál"},
      {"missing input",
       kOurs + " -d -o " + quoted(out) + " " + quoted(dir.path() / "none.age"),
       {std::string(kPassphrase)},
       0,
       "none.age"},
  };
  for (const testCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto run = onTerminal(c.Line, c.Answers);
    EXPECT_EQ(run.Status, 1) << run.Shown;
    EXPECT_EQ(run.Prompts, c.Prompts) << run.Shown;
    EXPECT_NE(run.Shown.find(c.Message), std::string::npos) << run.Shown;
    EXPECT_FALSE(fs::exists(out));
  }

  // An output that exists is refused before the passphrase is asked, and left as it was.
  const auto run =
      onTerminal(kOurs + " -d -o " + quoted(dir.path() / "taken.tar") + " " + quoted(dir.path() / "good.age"),
                 {std::string(kPassphrase)});
  EXPECT_EQ(run.Status, 1) << run.Shown;
  EXPECT_EQ(run.Prompts, 0);
  EXPECT_EQ(readFile(dir.path() / "taken.tar"), "already here");
}

}  // namespace
}  // namespace custodex::ageconsole
