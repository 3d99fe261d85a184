// The readers of the line formats we take from outside: the first byte chooses
//   even: a disc folder's SHA256SUMS.txt, read as the diagnostic check reads it;
//   odd:  the Linux mount table (mountinfo), read as the optical medium search reads it.
// Both read files, so the rest of the input is written to a private temporary folder first.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "media/checksums.hpp"
#include "package/job_manifest.hpp"
#include "platform/linux/optical.hpp"
#include "scratch_folder.hpp"
#include "verify/diagnostic_files.hpp"

namespace fs = std::filesystem;
using custodex::fuzz::workFolder;
using custodex::fuzz::writeFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace custodex;
  if (size == 0) return 0;
  const fs::path& folder = workFolder();
  static const bool made = fs::create_directories(folder / "sys");
  (void)made;
  if (data[0] % 2 == 0) {
    writeFile(folder / kChecksumFileName, data + 1, size - 1);
    jobManifest manifest{};
    (void)diagnosticFiles(folder, 1, manifest);
  } else {
    const fs::path table = folder / "mountinfo";
    writeFile(table, data + 1, size - 1);
    const linux_optical::opticalLocations where{.MountInfo = table, .SysDevBlock = folder / "sys"};
    (void)linux_optical::opticalDirectories(where);
    (void)linux_optical::onOpticalMedium("/media/cdrom/ARCHIV", where);
  }
  return 0;
}
