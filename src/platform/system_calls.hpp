// The system calls under the neutral platform units. walk.cpp, remove.cpp, temp.cpp and process.cpp
// hold each algorithm once; what differs between the systems is only the handful of calls below,
// implemented in platform/linux/NAME.cpp and platform/windows/NAME.cpp beside the unit that uses
// them. Not for use outside src/platform.
//
// Names of entries in an open folder are paths (so that a Windows name reaches the system exactly as
// it was listed or given); a folder's listing is text (sorted by its bytes, as the walk order needs).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "platform/dir.hpp"
#include "platform/file.hpp"
#include "platform/info.hpp"
#include "platform/process.hpp"

namespace custodex::system_calls {

// --- walk (linux/walk.cpp, windows/walk.cpp) ---

// Opens the folder at `relative` beneath the handle for listing; a link in its place is refused.
// Errors name "openat".
Result<fileDescriptor> openFolder(const dirHandle& root, const std::filesystem::path& relative);
// Opens the folder `name` of an open folder for listing, refusing a link that took its place since
// it was looked at. Errors name "openat" and `message`.
Result<fileDescriptor> openFolderIn(const fileDescriptor& folder, const std::filesystem::path& name,
                                    std::string_view message);
// Information of the entry `name` of an open folder, without following a link. Errors name
// "fstatat" and `message`.
Result<fileInfo> describeIn(const fileDescriptor& folder, const std::filesystem::path& name, std::string_view message);
// The names in a folder opened by openFolder or openFolderIn, without "." and "..", sorted by their
// bytes.
Result<std::vector<std::string>> listFolder(const fileDescriptor& folder, std::string_view message);

// --- removal (linux/remove.cpp, windows/remove.cpp) ---

// An entry opened as itself for its removal (a link is the link, never what it leads to).
struct removalEntry {
  fileInfo Info;
  // Linux: a folder's O_PATH descriptor, nothing for anything else (it goes by name). Windows: the
  // entry's handle with delete access, whatever it is.
  fileDescriptor Handle;
};

// Opens the folder that holds the last component of `relative` beneath the handle and calls `use`
// with it and that name; what `use` returns is the result. A last component that is empty, "." or
// ".." is refused (EINVAL); so is a path that leaves the handle's folder.
Result<> inParentOf(const dirHandle& dir, const std::filesystem::path& relative, std::string_view op,
                    const std::function<Result<>(nativeHandle folder, const std::filesystem::path& name)>& use);
// Opens `name` of an open folder for its removal; none when it does not exist.
Result<std::optional<removalEntry>> openForRemoval(nativeHandle parent, const std::filesystem::path& name,
                                                   std::string_view message);
// Makes an entry that the program owns removable and, for a folder, emptiable. Linux: a folder that
// lacks owner read, write or search permission gets them (through its descriptor, so that a link
// swapped in cannot redirect the change). Windows: the read-only attribute goes.
Result<> makeRemovable(const removalEntry& entry, std::string_view message);
// The names in an opened folder, sorted by their bytes.
Result<std::vector<std::string>> listForRemoval(const removalEntry& entry, std::string_view message);
// Removes the opened entry (a folder must be empty by now); an entry already gone counts as removed.
Result<> removeOpened(nativeHandle parent, const std::filesystem::path& name, removalEntry entry,
                      std::string_view message);

// --- temporary folders (linux/temp.cpp, windows/temp.cpp; tempRoot in temp.hpp) ---

// A number from the system's random source; errors name `where`.
Result<std::uint32_t> randomNumber(const std::filesystem::path& where);
// The characters that would make a name a path: "/" on Linux; "/", "\" and ":" on Windows.
#ifdef _WIN32
inline constexpr std::string_view kNameBreakers = "/\\:";
#else
inline constexpr std::string_view kNameBreakers = "/";
#endif

// --- processes (linux/process.cpp, windows/process.cpp) ---

// How long a waiting loop sleeps at most before it looks at the child and the context again.
inline constexpr std::chrono::milliseconds kProcessStep{50};

// One started child and our ends of its standard streams. Destroying it closes those ends (and on
// Windows waits for the tasks that read and feed them); it neither ends nor waits for the child:
// that is the owner's business (end, waitExit).
class childProcess {
 public:
  // Starts `program` (a path, or a name on PATH) with `args`. withPipes: its three standard streams
  // on pipes; on Linux the child is started from one long-lived thread with the parent-death signal
  // set, so that it ends with the program however the program ends. Otherwise detached: its streams
  // on the null device, free to outlive the program.
  static Result<childProcess> start(const std::string& program, const std::vector<std::string>& args, bool withPipes);

  childProcess();
  childProcess(childProcess&&) noexcept;
  childProcess& operator=(childProcess&&) noexcept;
  ~childProcess();

  // Hands `input` (which must outlive this object) over to be written to the child's standard input
  // while it runs; the input is closed once all of it is written, at once when it is empty.
  void feed(std::string_view input);
  // Writes a part of `text` to the standard input: the bytes taken, 0 when the pipe is full for now.
  // EPIPE once the input is closed or the child stopped reading.
  Result<std::size_t> writeSome(std::string_view text);
  void closeInput();
  // True while fed input waits to be written or an output has not reached its end.
  bool streamsOpen() const;
  // Moves what can move without waiting: fed input written, output read into `run`.
  void collect(processRun& run);
  // Waits at most kProcessStep for something to happen: output, the child's end, or (wantsToWrite)
  // room in its standard input.
  void pause(bool wantsToWrite);
  // After the child's end: the rest of both outputs into `run`.
  void finishOutputs(processRun& run);
  // The child's exit status once it has ended (128 + the signal's number when a signal ended it);
  // never blocks. Reported once.
  std::optional<int> exited();
  // Waits for the end; the status.
  int waitExit();
  // Ends the child and waits for it; the status. Linux: SIGTERM, then SIGKILL after a grace period.
  // Windows: TerminateProcess at once (a console program has no polite request to end), status 137
  // as a killed process has on Linux.
  int end();

 private:
  struct state;
  explicit childProcess(std::unique_ptr<state> s);
  std::unique_ptr<state> s_;
};

}  // namespace custodex::system_calls
