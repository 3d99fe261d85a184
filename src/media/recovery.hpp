// The recovery programs that every prepared disc carries (the Windows program, the portable Linux
// launcher, optional command-line tools and the licence texts): where they are found, when a set
// of them is usable, and their export into a new folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "base/context.hpp"
#include "base/result.hpp"
#include "package/options.hpp"

namespace custodex {

// The programs found for one operation. Cleanup removes the temporary folder they were unpacked
// into, if there is one, and does nothing otherwise; call it once, when the programs are no longer
// needed (the folder is also removed when the last copy of Cleanup goes away).
struct recoveryProgramSet {
  std::vector<programAsset> Assets;
  std::function<void()> Cleanup;
};

// The two members without which a set is not usable (compared by their case-insensitive key).
inline constexpr std::string_view kWindowsProgramName = "PROGRAM/CUSTODEX-Windows.exe";
inline constexpr std::string_view kLinuxProgramName = "PROGRAM/CUSTODEX-Linux.run";

// Checks the assets in order and reports the first fault: a name that is no valid archive path,
// a second name with the same key, a name outside PROGRAM/, LICENSES/ and TOOLS/, a source that is
// missing, not a regular file or empty; and at the end a set without both portable programs.
Result<> validatePrograms(const std::vector<programAsset>& assets);

// The permissions of a program file on a disc: executable (0700) for the Linux launcher and the
// Linux age tool, whose names end with ".run" or "age-linux", owner read and write for the rest.
std::uint32_t programPermissions(std::string_view name);

// Finds a usable set: the bundle embedded in this build when it carries one, otherwise the
// distribution folder of findDistribution. After a failure nothing temporary is left.
Result<recoveryProgramSet> recoveryPrograms(const Context& ctx);

// Whether a creation will get its recovery programs, without unpacking or copying anything: this
// build carries the bundle, or findDistribution finds a folder. A creation asks before its first
// screen, so that nobody walks through the forms of an archive the program cannot make. Fails with
// the error of findDistribution.
Result<> checkRecoveryPrograms();

// The first distribution folder (one holding PROGRAM/, LICENSES/ and TOOLS/) among
// distributionCandidates that validates. When none does, the error says what a distribution needs,
// which folders were tried and what each of them lacked, and ends with a full stop.
Result<std::filesystem::path> findDistribution();

// The folder that holds the program as the user started it (CUSTODEX_ORIGIN, or the executable).
Result<std::filesystem::path> programFolder();

// The assets of one distribution folder: every file below its PROGRAM, LICENSES and TOOLS folders,
// in this order, each walked in lexical order. A folder that is missing or unreadable adds nothing;
// an entry that is neither a folder nor a regular file ends the walk of its top folder, keeping what
// was collected before it, so that the set is judged by validatePrograms alone.
std::vector<programAsset> distributionAssets(const std::filesystem::path& candidate);

// The distribution folders to try, in order: CUSTODEX_PROGRAM_DIR when set, programFolder, its
// parent, and, when the program runs from a CMake build tree (its folder holds CMakeCache.txt), the
// "dist" folder the build assembles there, so that a program started from its build folder creates
// archives without being told where its distribution is.
Result<std::vector<std::filesystem::path>> distributionCandidates();

// Copies the recovery programs into a new folder (its parent must exist, the folder must not),
// proving every copy. When a copy fails the new folder is removed again.
Result<> exportRecoveryPrograms(const Context& ctx, const std::filesystem::path& folder);

}  // namespace custodex
