// The readers of the line formats we take from outside: the first byte chooses
//   even: a disc folder's SHA256SUMS.txt, read as the diagnostic check reads it;
//   odd:  the Linux mount table (mountinfo), read as the optical medium search reads it.
// Both read files, so the rest of the input is written to a private temporary folder first.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "media/checksums.hpp"
#include "package/job_manifest.hpp"
#include "platform/linux/optical.hpp"
#include "verify/diagnostic_files.hpp"

namespace {

namespace fs = std::filesystem;

// Made on first use and removed when the fuzzer exits.
class temporaryFolder {
 public:
  temporaryFolder() {
    std::string pattern = (fs::exists("/dev/shm") ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
                          "/custodex-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
    fs::create_directories(path_ / "sys");
  }
  ~temporaryFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  temporaryFolder(const temporaryFolder&) = delete;
  temporaryFolder& operator=(const temporaryFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const fs::path& workFolder() {
  static const temporaryFolder folder;
  return folder.path();
}

void writeFile(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace custodex;
  if (size == 0) return 0;
  const fs::path& folder = workFolder();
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
