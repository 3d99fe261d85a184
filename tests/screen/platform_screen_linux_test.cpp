// The Linux screen's transport, without a display: a stand-in interpreter (a shell script) records
// how it was started and answers as told, and the real interpreter fails for want of a display.
#include "screen/platform_screen.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/temp.hpp"
#include "testing/environment.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;
using testing::scopedEnv;

// An expected failure text is kBegin, then the cause, then kHelp. The tests match these two pieces
// byte for byte, so a change of wording in the screen code has to be made here too.
constexpr std::string_view kBegin = "Grafické okno sa nepodarilo otvoriť: ";
constexpr std::string_view kHelp =
    "\nPrenosnú verziu skontrolujte v termináli prepínačom --diagnose. Pre systémové zostavenie v Linux Mint 22 / "
    "Ubuntu 24.04: sudo apt update && sudo apt install python3 python3-gi python3-gi-cairo gir1.2-gtk-3.0 zenity. "
    "Program spustite v grafickom prostredí bez sudo.";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Builds equal values on every call, so a test can encode a second request and compare it with
// what the first one sent.
screenRequest sampleRequest() {
  screenRequest r;
  r.Kind = "form";
  r.Version = "0.9.0 TEST";
  r.Company = "NORVEX, s.r.o.";
  r.Icon = "/tmp/mark.png";
  r.Sources = std::vector<std::string>{};
  r.Title = "Vyberte údaje";
  return r;
}

// GoogleTest makes a new fixture for each test, so the script and its records are never shared
// between tests.
class platformScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = tempDir::make({}, "custodex-screen-test-");
    // A fatal failure in SetUp keeps the test body from running, so no test works with a folder
    // that was not made.
    ASSERT_TRUE(made) << made.error().message();
    dir_ = std::move(*made);
  }

  // A stand-in interpreter that keeps its arguments and input in the folder, writes `out` and `err`
  // and ends with `status`.
  std::string fakeInterpreter(const std::string& out, const std::string& err, int status) {
    const fs::path script = dir_.path() / "python";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // script is made executable and run. Each call overwrites the previous script. `out` and `err`
    // become printf formats inside single quotes, so a backslash and n in them turn into a line
    // break, and a quote or percent sign would upset the script. Its cat reads to the end of
    // input, so the caller must close that pipe.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "d='" << dir_.path().string() << "'\n"
                          << "echo $# > \"$d/argc\"\n"
                          << "printf '%s' \"$1\" > \"$d/arg1\"; printf '%s' \"$2\" > \"$d/arg2\"; "
                             "printf '%s' \"$3\" > \"$d/arg3\"\n"
                          << "cat > \"$d/stdin\"\n"
                          << "printf '" << out << "'\n"
                          << "printf '" << err << "' >&2\n"
                          << "exit " << status << "\n";
    ::chmod(script.c_str(), 0700);
    return script.string();
  }

  std::string kept(const char* name) { return readFile(dir_.path() / name); }

  tempDir dir_;
};

TEST_F(platformScreenTest, StartsTheInterpreterIsolatedWithTheScriptAndTheRequestOnInput) {
  const scopedEnv python("CUSTODEX_PYTHON", fakeInterpreter("  Vytvoriť archív\\n", "", 0).c_str());
  const Result<std::string> answer = platformScreen(sampleRequest());
  ASSERT_TRUE(answer) << answer.error().message();
  EXPECT_EQ(*answer, "Vytvoriť archív");
  // The line break comes from echo; the arguments are kept with printf '%s', which adds none.
  EXPECT_EQ(kept("argc"), "3\n");
  // Python's isolated mode ignores PYTHON* variables and the user's site directory.
  EXPECT_EQ(kept("arg1"), "-I");
  EXPECT_EQ(kept("arg2"), "-c");
  // The script handed over must equal the source file byte for byte.
  EXPECT_EQ(kept("arg3"), readFile(fs::path(CUSTODEX_SOURCE_DIR) / "src/screen/linux/presentation.py"));
  EXPECT_EQ(kept("stdin"), encodeScreenRequest(sampleRequest()));  // whole, no line break after it
}

// Status 0 with blank output counts as backing out, even with text on standard error. Any other
// status is a failure: standard error is trimmed and joined to the status, as in "Gtk: cannot open
// display: exit status 1", and standard output is ignored.
TEST_F(platformScreenTest, AnswersOfTheProcess) {
  const struct {
    const char* what;
    const char* out;
    const char* err;
    int status;
    const char* answer;  // null: the error below
    std::string error;
  } cases[] = {
      {"form answer, line break trimmed", R"({"action":"a","values":{}}\n)", "", 0, R"({"action":"a","values":{}})",
       ""},
      {"nothing printed: backed out", "", "", 0, nullptr, "dialog canceled"},
      {"only white space: backed out", " \\n\\t\\n", "warning on the side", 0, nullptr, "dialog canceled"},
      {"failed with a message", "", "\\n  Gtk: cannot open display \\n", 1, nullptr,
       std::string(kBegin) + "Gtk: cannot open display: exit status 1" + std::string(kHelp)},
      {"failed silently", "Vytvoriť archív\\n", "", 3, nullptr,
       std::string(kBegin) + "exit status 3" + std::string(kHelp)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Set anew for each case and undone at the end of each pass, also through the continue below.
    const scopedEnv python("CUSTODEX_PYTHON", fakeInterpreter(c.out, c.err, c.status).c_str());
    const Result<std::string> got = platformScreen(sampleRequest());
    if (c.answer != nullptr) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, c.answer);
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message(), c.error);
    // Callers can tell backing out from a failure by the error's identity, so it must match for
    // the canceled cases and for no other.
    EXPECT_EQ(is(got.error(), errDialogCanceled), c.error == "dialog canceled");
  }
}

TEST_F(platformScreenTest, MissingInterpreterNamesTheStartFailure) {
  const std::string missing = (dir_.path() / "nothing-here").string();
  const scopedEnv python("CUSTODEX_PYTHON", missing.c_str());
  const Result<std::string> got = platformScreen(sampleRequest());
  ASSERT_FALSE(got);
  const std::string& text = got.error().message();
  EXPECT_TRUE(text.starts_with(kBegin)) << text;
  EXPECT_TRUE(text.ends_with(kHelp)) << text;
  EXPECT_NE(text.find(missing), std::string::npos) << text;
  EXPECT_TRUE(isNotExist(got.error()));  // the start failure is wrapped, still recognisable
}

// The system's interpreter and the real script, with no graphical session to draw in.
TEST_F(platformScreenTest, NoDisplayFailsWithTheScriptsOwnReason) {
  const scopedEnv python("CUSTODEX_PYTHON", "");
  const scopedEnv display("DISPLAY", nullptr);
  const scopedEnv wayland("WAYLAND_DISPLAY", nullptr);
  const Result<std::string> got = platformScreen(sampleRequest());
  ASSERT_FALSE(got);
  const std::string& text = got.error().message();
  EXPECT_TRUE(text.starts_with(kBegin)) << text;
  EXPECT_TRUE(text.ends_with(kHelp)) << text;
  EXPECT_NE(text.find(": exit status "), std::string::npos) << text;
  EXPECT_FALSE(is(got.error(), errDialogCanceled));
}

}  // namespace
}  // namespace custodex
