// Ends of the own process as a crash, a power cut or a killed window end it: at once, without any
// cleanup. Only the test hook of custodex-batch uses them, to stop a run at an exact point.
#pragma once

#include <cstdint>

namespace custodex {

// Kills the process at once.
void killOwnProcess();

// Stops the process (as a debugger or a job control stop would), so that a test can look at a run
// that still holds its resources.
void stopOwnProcess();

// From now on a write that would make any file longer than `bytes` kills the process in the middle
// of that write, leaving the file cut short.
void killOwnProcessOnWritesBeyond(std::int64_t bytes);

}  // namespace custodex
