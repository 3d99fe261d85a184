// The console of a Windows command-line program: CONIN$ and CONOUT$ reach it even when the standard
// streams are redirected to files or pipes. Read as UTF-16 with ReadConsoleW, so that a passphrase
// with letters outside the console's code page arrives as the same UTF-8 bytes as on Linux.
#include "platform/terminal.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/windows/sys.hpp"

namespace custodex {
namespace {

// An owned console handle.
class consoleHandle {
 public:
  explicit consoleHandle(const wchar_t* name)
      : handle_(CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr)) {}
  ~consoleHandle() {
    if (valid()) CloseHandle(handle_);
  }
  consoleHandle(const consoleHandle&) = delete;
  consoleHandle& operator=(const consoleHandle&) = delete;
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// The console's input mode with echo off for as long as it lives. Ctrl+C still ends the program
// (processed input), and Windows puts a console's modes back when the program ends.
class echoOff {
 public:
  explicit echoOff(HANDLE input) : input_(input) {
    if (!GetConsoleMode(input_, &saved_)) return;
    const DWORD quiet = (saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
    active_ = SetConsoleMode(input_, quiet) != 0;
  }
  ~echoOff() {
    if (active_) SetConsoleMode(input_, saved_);
  }
  echoOff(const echoOff&) = delete;
  echoOff& operator=(const echoOff&) = delete;

 private:
  HANDLE input_;
  DWORD saved_ = 0;
  bool active_ = false;
};

Result<> writeConsole(HANDLE output, std::wstring_view text) {
  while (!text.empty()) {
    DWORD written = 0;
    if (!WriteConsoleW(output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) || written == 0)
      return windows_sys::systemFailure("write", "CONOUT$", GetLastError());
    text.remove_prefix(written);
  }
  return {};
}

}  // namespace

Result<std::string> readSecretLine(std::string_view prompt) {
  const consoleHandle input(L"CONIN$");
  if (!input.valid()) return windows_sys::systemFailure("open", "CONIN$", GetLastError());
  const consoleHandle output(L"CONOUT$");
  if (!output.valid()) return windows_sys::systemFailure("open", "CONOUT$", GetLastError());

  std::wstring line;
  bool ended = false;
  {
    const echoOff quiet(input.get());
    TRY(writeConsole(output.get(), windows_sys::widen(prompt)));
    wchar_t chunk[128];
    while (!ended) {
      DWORD read = 0;
      if (!ReadConsoleW(input.get(), chunk, static_cast<DWORD>(std::size(chunk)), &read, nullptr)) {
        const DWORD code = GetLastError();
        SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
        SecureZeroMemory(chunk, sizeof chunk);
        return windows_sys::systemFailure("read", "CONIN$", code);
      }
      if (read == 0) break;
      for (DWORD i = 0; i < read && !ended; ++i) {
        if (chunk[i] == L'\n')
          ended = true;
        else
          line.push_back(chunk[i]);
      }
    }
    SecureZeroMemory(chunk, sizeof chunk);
  }
  // Without echo the console does not move to the next line by itself.
  (void)writeConsole(output.get(), L"\r\n");
  if (!ended) {
    SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
    return Error("Vstup z konzoly sa skončil pred koncom riadka");
  }
  if (!line.empty() && line.back() == L'\r') line.pop_back();
  std::string utf8 = windows_sys::narrow(line);
  SecureZeroMemory(line.data(), line.size() * sizeof(wchar_t));
  return utf8;
}

namespace {

bool missingStream(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

// The console's output code page before the program set UTF-8; put back when the program ends, so
// that the user's console is left as it was.
UINT savedOutputCodePage = 0;

void restoreOutputCodePage() {
  if (savedOutputCodePage != 0) SetConsoleOutputCP(savedOutputCodePage);
}

}  // namespace

void useParentConsole() {
  const bool output = missingStream(STD_OUTPUT_HANDLE);
  const bool error = missingStream(STD_ERROR_HANDLE);
  if (!output && !error) return;  // both redirected (or a console program): nothing to change
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  if (output) (void)std::freopen("CONOUT$", "w", stdout);
  if (error) (void)std::freopen("CONOUT$", "w", stderr);
  savedOutputCodePage = GetConsoleOutputCP();
  if (savedOutputCodePage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) std::atexit(restoreOutputCodePage);
}

bool standardOutputIsTerminal() {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return out != nullptr && out != INVALID_HANDLE_VALUE && GetFileType(out) == FILE_TYPE_CHAR &&
         GetConsoleMode(out, &mode) != 0;
}

}  // namespace custodex
