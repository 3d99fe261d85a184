/*
 * Lists the loader modules of the runtime and passes their paths to the runtime's query tool,
 * whose standard output becomes the cache file. The file is replaced after the tool has succeeded,
 * so a failed run leaves an earlier loaders.cache as it was. Errors met while running the tool or
 * writing the file carry the prefix "runtime pixbuf: ".
 */
#include "core/pixbuf_cache.hpp"

#include <algorithm>
#include <string_view>

#include "core/child_process.hpp"
#include "core/runtime_folder.hpp"
#include "core/text.hpp"

namespace custodex::launcher {

Result<std::vector<std::filesystem::path>> pixbufLoaders(const std::filesystem::path& runtime) {
  const std::filesystem::path folder = runtime / "usr/lib/pixbuf-loaders";
  std::vector<std::filesystem::path> loaders;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  // Like a shell pattern: a missing folder simply matches nothing.
  if (ec) return loaders;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().native();
    if (!name.starts_with('.') && name.ends_with(".so")) loaders.push_back(it->path());
  }
  // A failed increment also turns the iterator into the end iterator, so ec alone tells a broken
  // listing from a finished one.
  if (ec) return systemFailure("readdir", folder.native(), ec.value());
  // Directory order is unspecified; sorting gives the tool the same argument order every time.
  std::sort(loaders.begin(), loaders.end());
  return loaders;
}

Result<> writeLoaderCache(const std::filesystem::path& runtime, const environmentList& env) {
  const std::vector<std::filesystem::path> loaders = TRY(pixbufLoaders(runtime));
  // Output and error text are captured apart because Out becomes the cache file, while Err may
  // serve as the failure text.
  processCommand command{
      .Program = runtime / "lib/ld-linux-x86-64.so.2",
      .Args = {"--library-path", (runtime / "lib").native(), (runtime / "usr/bin/gdk-pixbuf-query-loaders").native()},
      .Environment = env,
      .Output = outputMode::captureApart};
  for (const std::filesystem::path& loader : loaders) command.Args.push_back(loader.native());
  const Result<capturedRun> run = runCaptured(command);
  if (!run) return failure("runtime pixbuf: " + run.error().Text);
  if (!run->State.succeeded()) return failure("runtime pixbuf: " + trimmed(run->Err) + ": " + describeExit(run->State));
  const Result<> written = replaceRuntimeFile(runtime, "loaders.cache", run->Out);
  if (!written) return failure("runtime pixbuf: " + written.error().Text);
  return {};
}

}  // namespace custodex::launcher
