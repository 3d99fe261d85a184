// The portable Linux launcher: a static executable carrying the runtime archive in its own image.
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/launch.hpp"

// Bounds of the runtime archive, placed into the read-only data by the generated assembler file.
extern "C" const std::byte custodex_runtime_archive_begin[];
extern "C" const std::byte custodex_runtime_archive_end[];

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const std::span<const std::byte> archive(custodex_runtime_archive_begin, custodex_runtime_archive_end);
  return custodex::launcher::runLauncher(archive, args, argc > 0 && argv[0] != nullptr ? argv[0] : "");
}
