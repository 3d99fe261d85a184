#include "media/embedded_programs.hpp"

namespace custodex {

// A build without a bundle: the Linux program, and the Windows program that is placed on discs
// (the bundle holds that very program, so it cannot hold itself). They find their programs in a
// distribution folder. The distributable Windows build replaces this unit with one that returns a
// memoryZipSource over the resource holding recovery-assets/recovery.zip (whose bytes live as long
// as the program).
Result<std::unique_ptr<zipSource>> builtInBundle() { return std::unique_ptr<zipSource>(); }

}  // namespace custodex
