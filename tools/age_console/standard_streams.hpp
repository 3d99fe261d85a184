// The standard input and output as a Reader and a Writer of raw bytes (binary mode on Windows, where
// the C library would otherwise translate line ends).
#pragma once

#include "base/io.hpp"
#include "base/result.hpp"

namespace custodex::ageconsole {

Reader& standardInput();
Writer& standardOutput();
Result<> flushStandardOutput();

}  // namespace custodex::ageconsole
