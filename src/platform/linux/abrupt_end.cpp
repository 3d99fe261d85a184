#include "platform/abrupt_end.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace custodex {
namespace {

void killSelf(int) { ::kill(::getpid(), SIGKILL); }

}  // namespace

void killOwnProcess() { ::kill(::getpid(), SIGKILL); }

void stopOwnProcess() { ::kill(::getpid(), SIGSTOP); }

// The kernel refuses a write beyond the file size limit with SIGXFSZ, on the writing thread, before
// the write returns; turning that signal into SIGKILL ends the run in the middle of the write.
void killOwnProcessOnWritesBeyond(std::int64_t bytes) {
  struct sigaction onLimit {};
  onLimit.sa_handler = killSelf;
  ::sigaction(SIGXFSZ, &onLimit, nullptr);
  rlimit limit{};
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace custodex
