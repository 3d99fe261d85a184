#include "platform/abrupt_end.hpp"

#include "platform/windows/sys.hpp"

// Exported by ntdll, not declared by mingw's headers: stops every thread of a process at once.
extern "C" NTSTATUS NTAPI NtSuspendProcess(HANDLE process);

namespace custodex {

// Exit code 9, as the status a killed process reports on Linux is 128 + 9.
void killOwnProcess() { TerminateProcess(GetCurrentProcess(), 9); }

void stopOwnProcess() { (void)NtSuspendProcess(GetCurrentProcess()); }

// killOwnProcessOnWritesBeyond lives with the file writes (file.cpp): Windows has no file size
// limit that the system enforces on a process.

}  // namespace custodex
