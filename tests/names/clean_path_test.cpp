/*
 * Checks cleanPath against one table of inputs and expected texts, grouped by the rule they
 * exercise: slashes, "." elements, ".." elements and their combinations. The cases are plain text
 * in and text out, independent of each other and of any folder on disk.
 */
#include "names/clean_path.hpp"

#include <gtest/gtest.h>

namespace custodex {
namespace {

TEST(CleanPath, MatchesGoPathClean) {
  struct Case {
    const char* in;
    const char* want;
  };
  // A ".." removes the element before it, is kept at the start of a relative path and vanishes at
  // the root. In "abc/def/../../../ghi/jkl/../../../mno" the third ".." has nothing left to remove
  // and stays, ghi and jkl cancel out, and the sixth stays too, giving "../../mno".
  const Case cases[] = {
      // already clean
      {"", "."},
      {"abc", "abc"},
      {"abc/def", "abc/def"},
      {"a/b/c", "a/b/c"},
      {".", "."},
      {"..", ".."},
      {"../..", "../.."},
      {"../../abc", "../../abc"},
      {"/abc", "/abc"},
      {"/", "/"},
      // trailing slash
      {"abc/", "abc"},
      {"abc/def/", "abc/def"},
      {"a/b/c/", "a/b/c"},
      {"./", "."},
      {"../", ".."},
      {"../../", "../.."},
      {"/abc/", "/abc"},
      // doubled slashes
      {"abc//def//ghi", "abc/def/ghi"},
      {"//abc", "/abc"},
      {"///abc", "/abc"},
      {"//abc//", "/abc"},
      {"abc//", "abc"},
      // "." elements
      {"abc/./def", "abc/def"},
      {"/./abc/def", "/abc/def"},
      {"abc/.", "abc"},
      {"./abc", "abc"},
      // ".." elements
      {"abc/def/ghi/../jkl", "abc/def/jkl"},
      {"abc/def/../ghi/../jkl", "abc/jkl"},
      {"abc/def/..", "abc"},
      {"abc/def/../..", "."},
      {"/abc/def/../..", "/"},
      {"abc/def/../../..", ".."},
      {"/abc/def/../../..", "/"},
      {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
      {"/../abc", "/abc"},
      {"../abc/..", ".."},
      // combinations
      {"abc/./../def", "def"},
      {"abc//./../def", "def"},
      {"abc/../../././../def", "../../def"},
      // names that only look like dots
      {"...", "..."},
      {"a/.../b", "a/.../b"},
      {".a/..b/b..", ".a/..b/b.."},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << '"' << c.in << '"';
}

}  // namespace
}  // namespace custodex
