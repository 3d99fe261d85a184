#include "platform/terminal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file.hpp"
#include "platform/linux/sys.hpp"

namespace custodex {
namespace {

// The terminal settings to put back when a signal ends the program while echo is off: a shell
// rarely turns echo on again by itself.
int gTerminal = -1;
struct termios gSaved {};
struct sigaction gPrevious[3]{};
constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void restoreAndRaise(int signal) {
  tcsetattr(gTerminal, TCSANOW, &gSaved);
  for (std::size_t i = 0; i < std::size(kSignals); ++i)
    if (kSignals[i] == signal) sigaction(signal, &gPrevious[i], nullptr);
  raise(signal);
}

// Echo off for as long as it lives, with the signal handlers that undo it.
class echoOff {
 public:
  explicit echoOff(int fd) {
    if (tcgetattr(fd, &gSaved) != 0) return;
    struct termios quiet = gSaved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ICANON | ECHONL;
    gTerminal = fd;
    struct sigaction action {};
    action.sa_handler = restoreAndRaise;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &gPrevious[i]);
    active_ = tcsetattr(fd, TCSANOW, &quiet) == 0;
  }
  ~echoOff() {
    if (gTerminal < 0) return;
    if (active_) tcsetattr(gTerminal, TCSANOW, &gSaved);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
    gTerminal = -1;
  }
  echoOff(const echoOff&) = delete;
  echoOff& operator=(const echoOff&) = delete;

 private:
  bool active_ = false;
};

}  // namespace

Result<std::string> readSecretLine(std::string_view prompt) {
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return linux_sys::systemFailure("open", "/dev/tty", errno);
  fileHandle terminal(fileDescriptor(fd), "/dev/tty");
  std::string line;
  {
    // Echo goes off before the prompt appears, and without flushing: whatever is typed once the
    // prompt shows (or pasted, or sent by a script) is kept.
    const echoOff quiet(fd);
    TRY(terminal.write(asBytes(prompt)));
    char c = 0;
    for (;;) {
      const ssize_t n = ::read(fd, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int code = errno;
        std::memset(line.data(), 0, line.size());
        return linux_sys::systemFailure("read", "/dev/tty", code);
      }
      if (n == 0 || c == '\n') break;
      line.push_back(c);
    }
    if (c != '\n') {
      std::memset(line.data(), 0, line.size());
      return Error("Vstup z terminálu sa skončil pred koncom riadka");
    }
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

bool standardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

// A Linux program always has the standard streams it was started with.
void useParentConsole() {}

}  // namespace custodex
