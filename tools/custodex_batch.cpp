// custodex-batch: the headless driver for scripts, tests and benchmarks. It runs the same engines as
// the program's flows, without screens. Subcommands arrive as their engines are built.
#include <iostream>

namespace {
constexpr const char* kUsage[] = {
    "custodex-batch create --out PARENT --medium dvd|bd25|bd100 [--sets N] [--private] "
    "[--package-limit BYTES] [--test-capacity BYTES] [--approve-names] SOURCE...",
    "custodex-batch resume WORKFOLDER",
    "custodex-batch restore LOCATION TARGET [--disc FOLDER]... [--skip-missing]",
    "custodex-batch restore-single ARCHIVE.tar.age TARGET",
};
}  // namespace

int main() {
  for (const char* line : kUsage) std::cerr << line << '\n';
  return 2;
}
