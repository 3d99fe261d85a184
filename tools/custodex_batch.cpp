// custodex-batch: the headless driver for scripts, tests and benchmarks. It runs the same engines as
// the program's flows, without screens: passwords come from the first line of standard input,
// progress goes to standard error, results to standard output. Each subcommand is one unit under
// batch/; this file only picks it.
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/last_resort.hpp"
#include "batch/create_command.hpp"
#include "batch/restore_command.hpp"
#include "batch/restore_single_command.hpp"
#include "batch/resume_command.hpp"
#include "platform/arguments.hpp"

namespace {

using subcommandFunc = int (*)(const std::vector<std::string>& args);

struct subcommand {
  std::string_view Name;
  std::string_view Usage;
  subcommandFunc Run;
};

const subcommand kSubcommands[] = {
    {"create", custodex::batch::kCreateUsage, custodex::batch::runCreateCommand},
    {"resume", custodex::batch::kResumeUsage, custodex::batch::runResumeCommand},
    {"restore", custodex::batch::kRestoreUsage, custodex::batch::runRestoreCommand},
    {"restore-single", custodex::batch::kRestoreSingleUsage, custodex::batch::runRestoreSingleCommand},
};

int usage() {
  for (const subcommand& command : kSubcommands) std::cerr << command.Usage << '\n';
  return 2;
}

int run(int argc, char** argv) {
  // UTF-8 on every system (on Windows from the wide command line, not the ANSI code page).
  const std::vector<std::string> args = custodex::commandLineArguments(argc, argv);
  if (args.empty()) return usage();
  const std::string_view name = args[0];
  for (const subcommand& command : kSubcommands) {
    if (command.Name != name) continue;
    return command.Run(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  return custodex::runGuarded([&] { return run(argc, argv); }, std::cerr);
}
