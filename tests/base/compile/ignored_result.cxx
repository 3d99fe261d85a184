// Compiled twice by check_ignored_result.cmake: with LOOKS=1 it must compile, with LOOKS=0 it must
// not, because a Result that nobody looks at is a dropped failure.
#include "base/result.hpp"

custodex::Result<int> answer() { return 42; }

#if LOOKS
int usesIt() { return answer().value_or(0); }
#else
void dropsIt() { answer(); }
#endif
