// README.txt of every disc folder: the fixed Slovak guide, carried inside the program, that tells a
// person with nothing but the disc how to restore and check it, with this program and without it.
#pragma once

#include <string>
#include <string_view>

#include "package/job_manifest.hpp"

namespace custodex {

inline constexpr std::string_view kReadmeFileName = "README.txt";

// The maker's web address this build names (a build setting).
std::string_view vendorURL();

// The guide filled with the job's identity: the format generation, "archive_id", "created_at",
// "encryption" and "package_count". The same text for every disc of every set.
std::string discReadme(const jobManifest& manifest);

}  // namespace custodex
