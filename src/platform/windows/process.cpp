// Child processes on Windows: CreateProcessW with inherited pipe ends, each output read to its end
// on a task of its own and the input fed on another (anonymous pipes cannot be waited on), a child
// ended with TerminateProcess.
#include "platform/process.hpp"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/system_calls.hpp"
#include "platform/windows/sys.hpp"

namespace custodex {
namespace {

using namespace std::chrono_literals;
using windows_sys::narrow;
using windows_sys::systemFailure;
using windows_sys::widen;

constexpr DWORD kReadBlock = 64 * 1024;
// The status of a child that was ended: a killed process reports 128 + 9 on Linux.
constexpr UINT kEndedStatus = 137;

// Child processes inherit the handles that are inheritable when they start: pipes are made and
// handed over under this lock, so that a child started on another task never holds a pipe end of
// this one (which would keep the pipe open after this child ended).
std::mutex spawnLock;

// One argument as the C runtime's parser reads it back (CommandLineToArgvW's rules): quoted when it
// holds blanks or quotes or is empty, backslashes doubled before a quote.
void appendArgument(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line.push_back(L' ');
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line.push_back(L'"');
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      line.append(backslashes * 2 + 1, L'\\');
    else
      line.append(backslashes, L'\\');
    backslashes = 0;
    line.push_back(c);
  }
  line.append(backslashes * 2, L'\\');
  line.push_back(L'"');
}

std::optional<std::wstring> findProgram(const std::string& program) {
  if (program.find_first_of("/\\") != std::string::npos) return widen(program);
  if (auto found = findOnSearchPath(program)) return widen(*found);
  return std::nullopt;
}

class ownedHandle {
 public:
  ownedHandle() = default;
  explicit ownedHandle(HANDLE h) : h_(h) {}
  ownedHandle(ownedHandle&& other) noexcept : h_(other.release()) {}
  ownedHandle& operator=(ownedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = other.release();
    }
    return *this;
  }
  ~ownedHandle() { reset(); }
  HANDLE get() const { return h_; }
  bool open() const { return h_ != nullptr; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset() {
    if (h_ != nullptr) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

// Reads one pipe to its end on a task of its own, into a text that the owner takes when it ends.
class pipeReader {
 public:
  explicit pipeReader(ownedHandle pipe) : pipe_(std::move(pipe)) {
    thread_ = std::thread([this] {
      std::string block(kReadBlock, '\0');
      for (;;) {
        DWORD n = 0;
        if (!ReadFile(pipe_.get(), block.data(), kReadBlock, &n, nullptr) || n == 0) break;
        const std::lock_guard<std::mutex> hold(mutex_);
        text_.append(block.data(), n);
      }
      done_ = true;
    });
  }
  ~pipeReader() { join(); }
  // True once the pipe has reached its end.
  bool done() const { return done_; }
  // Waits for the pipe's end (the child ended, or closed its end) and returns everything read.
  std::string finish() {
    join();
    return text_;
  }

 private:
  void join() {
    if (thread_.joinable()) thread_.join();
  }
  ownedHandle pipe_;
  std::mutex mutex_;
  std::string text_;
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

struct spawned {
  ownedHandle Process;
  ownedHandle In;  // our end of the child's standard input
  std::unique_ptr<pipeReader> Out;
  std::unique_ptr<pipeReader> Err;
};

struct pipePair {
  ownedHandle Read;
  ownedHandle Write;
};

Result<pipePair> makePipe(const std::string& program) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return systemFailure("pipe", program, GetLastError());
  return pipePair{ownedHandle(read), ownedHandle(write)};
}

// Starts the program; with pipes for its three standard streams, or with none of ours (NUL).
Result<spawned> spawn(const std::string& program, const std::vector<std::string>& args, bool withPipes) {
  const std::optional<std::wstring> path = findProgram(program);
  if (!path) return systemFailure("start", program, ERROR_FILE_NOT_FOUND);
  std::wstring line;
  appendArgument(line, *path);
  for (const std::string& arg : args) appendArgument(line, widen(arg));

  const std::lock_guard<std::mutex> hold(spawnLock);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  pipePair in, out, err;
  ownedHandle nul;
  if (withPipes) {
    in = TRY(makePipe(program));
    out = TRY(makePipe(program));
    err = TRY(makePipe(program));
    // Our ends stay with us.
    SetHandleInformation(in.Write.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out.Read.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err.Read.get(), HANDLE_FLAG_INHERIT, 0);
    startup.hStdInput = in.Read.get();
    startup.hStdOutput = out.Write.get();
    startup.hStdError = err.Write.get();
  } else {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    nul = ownedHandle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                  OPEN_EXISTING, 0, nullptr));
    if (nul.get() == INVALID_HANDLE_VALUE) {
      (void)nul.release();
      return systemFailure("open", "NUL", GetLastError());
    }
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul.get();
  }
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(path->c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &info))
    return systemFailure("start", program, GetLastError());
  CloseHandle(info.hThread);
  spawned child;
  child.Process = ownedHandle(info.hProcess);
  if (withPipes) {
    child.In = std::move(in.Write);
    child.Out = std::make_unique<pipeReader>(std::move(out.Read));
    child.Err = std::make_unique<pipeReader>(std::move(err.Read));
  }
  return child;
}

int exitStatus(HANDLE process) {
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return -1;
  return static_cast<int>(code);
}

// Windows has no polite request to end for a console program: the child is ended at once.
int endChild(HANDLE process) {
  TerminateProcess(process, kEndedStatus);
  WaitForSingleObject(process, INFINITE);
  return exitStatus(process);
}

// Writes all of `input` to the child's standard input and closes it, on a task of its own so that a
// child that writes much before it reads cannot hold both sides still.
std::thread feedInput(ownedHandle& in, std::string_view input) {
  return std::thread([handle = in.release(), input] {
    std::size_t written = 0;
    while (written < input.size()) {
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>(input.size() - written, kReadBlock));
      if (!WriteFile(handle, input.data() + written, want, &n, nullptr)) break;  // the child stopped reading
      written += n;
    }
    CloseHandle(handle);
  });
}

}  // namespace

namespace system_calls {

struct childProcess::state {
  spawned Child;
  std::thread Feeder;

  ~state() {
    if (Feeder.joinable()) Feeder.join();
  }
};

childProcess::childProcess() = default;
childProcess::childProcess(std::unique_ptr<state> s) : s_(std::move(s)) {}
childProcess::childProcess(childProcess&&) noexcept = default;
childProcess& childProcess::operator=(childProcess&&) noexcept = default;
childProcess::~childProcess() = default;

Result<childProcess> childProcess::start(const std::string& program, const std::vector<std::string>& args,
                                         bool withPipes) {
  auto s = std::make_unique<state>();
  s->Child = TRY(spawn(program, args, withPipes));
  return childProcess(std::move(s));
}

void childProcess::feed(std::string_view input) { s_->Feeder = feedInput(s_->Child.In, input); }

Result<std::size_t> childProcess::writeSome(std::string_view text) {
  if (!s_->Child.In.open()) return makeSystemError("write", "standard input", EPIPE);
  DWORD n = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(text.size(), kReadBlock));
  if (!WriteFile(s_->Child.In.get(), text.data(), want, &n, nullptr)) {
    const DWORD code = GetLastError();
    s_->Child.In.reset();
    if (code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA) return makeSystemError("write", "standard input", EPIPE);
    return systemFailure("write", "standard input", code);
  }
  return static_cast<std::size_t>(n);
}

void childProcess::closeInput() { s_->Child.In.reset(); }

bool childProcess::streamsOpen() const {
  return (s_->Child.Out && !s_->Child.Out->done()) || (s_->Child.Err && !s_->Child.Err->done());
}

// The outputs are gathered by their readers until the end.
void childProcess::collect(processRun&) {}

void childProcess::pause(bool) {
  if (WaitForSingleObject(s_->Child.Process.get(), static_cast<DWORD>(kProcessStep.count())) != WAIT_TIMEOUT)
    std::this_thread::sleep_for(10ms);  // ended, while something else (a grandchild) still holds its pipes
}

// The child has ended; a grandchild may still hold the pipes, so the outputs are collected after.
void childProcess::finishOutputs(processRun& run) {
  if (s_->Child.Out) run.Out = s_->Child.Out->finish();
  if (s_->Child.Err) run.Err = s_->Child.Err->finish();
}

std::optional<int> childProcess::exited() {
  if (WaitForSingleObject(s_->Child.Process.get(), 0) != WAIT_OBJECT_0) return std::nullopt;
  return exitStatus(s_->Child.Process.get());
}

int childProcess::waitExit() {
  WaitForSingleObject(s_->Child.Process.get(), INFINITE);
  return exitStatus(s_->Child.Process.get());
}

int childProcess::end() { return endChild(s_->Child.Process.get()); }

}  // namespace system_calls

// PATH with the system's own extensions (PATHEXT: .COM, .EXE, ...); a name that has an extension
// is looked up as it is too.
std::optional<std::string> findOnSearchPath(std::string_view name) {
  if (name.empty() || name.find_first_of("/\\") != std::string_view::npos) return std::nullopt;
  const std::wstring wide = widen(name);
  std::wstring found(MAX_PATH, L'\0');
  for (const wchar_t* extension : {static_cast<const wchar_t*>(nullptr), L".exe", L".com", L".bat", L".cmd"}) {
    for (;;) {
      const DWORD n =
          SearchPathW(nullptr, wide.c_str(), extension, static_cast<DWORD>(found.size()), found.data(), nullptr);
      if (n == 0) break;
      if (n < found.size()) {
        found.resize(n);
        const DWORD attributes = GetFileAttributesW(found.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return narrow(found);
        found.assign(MAX_PATH, L'\0');
        break;
      }
      found.resize(n);
    }
  }
  return std::nullopt;
}

}  // namespace custodex
