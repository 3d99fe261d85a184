// Test helper: runs a command on a terminal under `expect`, answering every passphrase prompt of the
// `age` command (which reads passphrases from the terminal and nowhere else).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "testing/process.hpp"

namespace custodex::testing {

// command[0] is the program; each argument is passed as one word. Returns the command's result; its
// status is 97 when a prompt waited longer than five minutes.
inline ProcessResult runWithAgePrompts(const std::vector<std::string>& command, std::string_view passphrase) {
  std::string words;
  for (const std::string& word : command) words += " {" + word + "}";
  const std::string script =
      "encoding system utf-8\n"
      "set timeout 300\n"
      "log_user 0\n"
      "spawn -noecho" +
      words +
      "\n"
      "expect {\n"
      "  -re {passphrase[^:]*:} { send -- {" +
      std::string(passphrase) +
      "}; send \"\\r\"; exp_continue }\n"
      "  timeout { exit 97 }\n"
      "  eof\n"
      "}\n"
      "lassign [wait] pid spawnid oserr status\n"
      "exit $status\n";
  return runProcess("env", {"LC_ALL=C.UTF-8", "expect", "-c", script});
}

}  // namespace custodex::testing
