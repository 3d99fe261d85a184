#include "media/embedded_programs.hpp"

namespace custodex {

// The Linux program never carries a bundle and finds its programs in a distribution folder. The
// distributable Windows build defines this from the resource that holds recovery-assets/recovery.zip
// (a memoryZipSource over the resource's bytes, which live as long as the program).
#ifndef _WIN32
Result<std::unique_ptr<zipSource>> builtInBundle() { return std::unique_ptr<zipSource>(); }
#endif

}  // namespace custodex
