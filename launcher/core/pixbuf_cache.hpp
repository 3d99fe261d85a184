// The image-loader cache of the runtime: GdkPixbuf finds its loaders only through this file, whose
// lines name the loaders by absolute path, so it is made anew wherever the runtime was unpacked.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/environment.hpp"
#include "core/result.hpp"

namespace custodex::launcher {

// usr/lib/pixbuf-loaders/*.so of the runtime, sorted by name.
Result<std::vector<std::filesystem::path>> pixbufLoaders(const std::filesystem::path& runtime);

// Runs the runtime's gdk-pixbuf-query-loaders through the runtime's own dynamic loader and writes
// its output to loaders.cache (mode 0600).
Result<> writeLoaderCache(const std::filesystem::path& runtime, const environmentList& env);

}  // namespace custodex::launcher
