// Where the tests find the project's sources (fixtures under tests/data) and the programs of the
// build they belong to; both folders are compiled into every test program.
#pragma once

#include <filesystem>
#include <string>

#include "testing/utf8_name.hpp"

namespace custodex::testing {

inline std::filesystem::path sourceDir() { return CUSTODEX_SOURCE_DIR; }
inline std::filesystem::path buildDir() { return CUSTODEX_BUILD_DIR; }
// A fixture kept in the repository under tests/data.
inline std::filesystem::path testData(const std::filesystem::path& name) { return sourceDir() / "tests/data" / name; }
// A program of this build: "custodex", "custodex-batch".
inline std::string builtProgram(const std::string& name) { return (buildDir() / utf8Name(name)).string(); }

}  // namespace custodex::testing
