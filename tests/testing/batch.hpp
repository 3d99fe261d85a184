// Test helper: custodex-batch of this build run as a real child process, in a UTF-8 locale, with
// settings of its own in its environment.
#pragma once

#include <string>
#include <vector>

#include "testing/locations.hpp"
#include "testing/process.hpp"

namespace custodex::testing {

inline std::string batchProgram() { return builtProgram("custodex-batch"); }

// Environment settings for one run, "NAME=value".
using environmentList = std::vector<std::string>;

// The arguments for `env` that run custodex-batch in a UTF-8 locale with the given settings.
inline std::vector<std::string> batchCommand(const environmentList& environment, const std::vector<std::string>& args) {
  std::vector<std::string> command = {"LC_ALL=C.UTF-8"};
  command.insert(command.end(), environment.begin(), environment.end());
  command.push_back(batchProgram());
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// Runs custodex-batch to its end, input on its standard input, and captures both outputs.
inline ProcessResult runBatch(const environmentList& environment, const std::vector<std::string>& args,
                              const std::string& input = "") {
  return runProcess("env", batchCommand(environment, args), input);
}

}  // namespace custodex::testing
