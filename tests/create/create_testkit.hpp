// Helpers of the creation tests: a scratch folder per test, and files written, read and described
// with the standard library, independently of the code under test (the fixture and the plain file
// helpers are the platform tests' own, shared).
#pragma once

#include <filesystem>

#include "platform/scratch.hpp"
#include "testing/files.hpp"
#include "testing/modes.hpp"
#include "testing/outcome.hpp"

namespace custodex::testing {

namespace fs = std::filesystem;

// A scratch folder per test, below root().
class createTest : public scratchTest {};

}  // namespace custodex::testing
