// The strict package reader over whole packages, as a damaged or foreign disc hands them to it: each
// input is read once only to verify it and once extracting into a private folder. An extraction may
// never accept what the verification refused nor give another record, and whatever it does, nothing
// may appear beside its folder and no link inside it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <system_error>

#include "base/context.hpp"
#include "base/io.hpp"
#include "package/package_reader.hpp"
#include "platform/dir.hpp"
#include "scratch_folder.hpp"

namespace {

namespace fs = std::filesystem;
using namespace custodex;

// The extraction folder, emptied before every input so that one input cannot meet another's files.
const fs::path& freshTarget() {
  static const fs::path target = fuzz::workFolder() / "target";
  std::error_code failed;
  fs::remove_all(target, failed);
  if (failed || !fs::create_directory(target)) __builtin_trap();
  return target;
}

bool onlyTargetBeside(const fs::path& target) {
  for (const fs::directory_entry& item : fs::directory_iterator(target.parent_path()))
    if (item.path() != target) return false;
  return true;
}

bool holdsLink(const fs::path& folder) {
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_symlink()) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteView bytes(data, size);
  MemoryReader verifying(bytes);
  const Result<packageManifest> verified = readPackage(Context(), verifying, nullptr);

  const fs::path& target = freshTarget();
  Result<dirHandle> folder = openDir(target);
  if (!folder) __builtin_trap();  // our own fresh folder
  MemoryReader extracting(bytes);
  const Result<packageManifest> extracted = readPackage(Context(), extracting, &*folder);

  if (extracted && (!verified || *verified != *extracted)) __builtin_trap();
  if (!onlyTargetBeside(target) || holdsLink(target)) __builtin_trap();
  return 0;
}
