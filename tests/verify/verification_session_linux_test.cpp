// The disc check over entries that only Linux makes here: links and named pipes, which a disc may
// not hold, and a backslash, which on Linux is part of a name.
#include <sys/stat.h>

#include "verify/session_testkit.hpp"

namespace custodex {
namespace {

using namespace verifytest;

TEST(VerificationSession, LinksPipesAndBackslashesOnADisc) {
  const contentChange cases[] = {
      {"a link",
       [](const fs::path& d) { fs::create_symlink("README.txt", d / "zz-link"); },
       {"unsupported_entry:U"},
       {"unsupported_entry:U"},
       "failed"},
      {"a named pipe",
       [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / "zz-pipe").c_str(), 0600), 0); },
       {"unsupported_entry:U"},
       {"unsupported_entry:U"},
       "failed"},
      // A backslash is part of the name: this is a file in the wrong place, not the package.
      {"a package moved out of its folder under a name with a backslash",
       [](const fs::path& d) { fs::rename(d / "ARCHIV" / "archive-000000002.tar", d / "zz\\archive-000000002.tar"); },
       {"unexpected_file:U", "missing_file:P000000002"},
       {"missing_file:P000000002"},
       "incomplete"},
  };
  for (const contentChange& c : cases) expectContentChange(c);
}

}  // namespace
}  // namespace custodex
