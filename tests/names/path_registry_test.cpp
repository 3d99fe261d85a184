/*
 * Tests the registry that records paths together with their parent folders and refuses names that
 * clash or differ only in letter case. Scenarios feed a fresh registry step by step and compare
 * the error text, so the order of the steps matters. The other tests look at the stored records
 * through find and size.
 */
#include "names/path_registry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace custodex {
namespace {

struct Step {
  std::string path;
  bool dir;
  std::string conflict;  // the expected error text; empty: accepted
};

// The name recorded first comes first in the message. For a clash between folders both names are
// the folder paths, not the full paths being added.
std::string conflictText(const std::string& recorded, const std::string& added) {
  return "Konflikt názvov \"" + recorded + "\" a \"" + added +
         "\" (duplicitná cesta alebo rozdiel iba vo veľkosti písmen)";
}

TEST(PathRegistry, AcceptsAndRefusesSequences) {
  struct Scenario {
    const char* name;
    std::vector<Step> steps;
  };
  // A folder known only from a path beneath it may be added by itself once; a second time is a
  // conflict. The deep case stops at "a/B" against "a/b", before the file c is reached.
  const Scenario scenarios[] = {
      {"distinct files share implied folders",
       {{"a/b.txt", false, ""}, {"a/c.txt", false, ""}, {"a/d/e", false, ""}, {"b", true, ""}}},
      {"case-only difference of an implied folder",
       {{"Doc/a.txt", false, ""}, {"doc/b.txt", false, conflictText("Doc", "doc")}}},
      {"implied folders conflict although neither was added",
       {{"Foto/x", false, ""}, {"foto/y", false, conflictText("Foto", "foto")}}},
      {"same file twice", {{"a", true, ""}, {"a/b", false, ""}, {"a/b", false, conflictText("a/b", "a/b")}}},
      {"same file twice in another case", {{"a/b", false, ""}, {"a/B", false, conflictText("a/b", "a/B")}}},
      {"implied folder added later once, then again",
       {{"a/b", false, ""}, {"a", true, ""}, {"a", true, conflictText("a", "a")}}},
      {"file then folder beneath it", {{"a", false, ""}, {"a/b", false, conflictText("a", "a")}}},
      {"folder beneath then file", {{"a/b", false, ""}, {"a", false, conflictText("a", "a")}}},
      {"file and folder of one name", {{"x/y", false, ""}, {"x/y", true, conflictText("x/y", "x/y")}}},
      {"folder twice", {{"x", true, ""}, {"x", true, conflictText("x", "x")}}},
      {"Kelvin sign is the letter K",
       {{"k.txt", false, ""}, {"\xe2\x84\xaa.txt", false, conflictText("k.txt", "\xe2\x84\xaa.txt")}}},
      {"sharp s is not ss",
       {{"stra\xc3\x9f"
         "e",
         false, ""},
        {"strasse", false, ""}}},
      {"deep conflict in the middle", {{"a/B/c", false, ""}, {"a/b/c", false, conflictText("a/B", "a/b")}}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    pathRegistry registry;
    for (const Step& step : s.steps) {
      const Result<> r = registry.add(step.path, step.dir);
      if (step.conflict.empty()) {
        // The streamed text is evaluated only when the check fails, so error() is not called on an
        // accepted path.
        EXPECT_TRUE(r.has_value()) << step.path << ": " << r.error().message();
      } else {
        // Leaves the whole test on failure, later scenarios included, since reading the error of
        // an accepted path would be invalid.
        ASSERT_FALSE(r.has_value()) << step.path << " was accepted";
        EXPECT_EQ(r.error().message(), step.conflict);
      }
    }
  }
}

TEST(PathRegistry, RecordsImpliedAndExplicitPaths) {
  pathRegistry registry;
  ASSERT_TRUE(registry.add("Foto/2024/leto.jpg", false));
  // One added file makes three records: Foto, Foto/2024 and the file itself.
  EXPECT_EQ(registry.size(), 3u);

  const pathRecord* folder = registry.find("FOTO/2024");
  ASSERT_NE(folder, nullptr);
  // Lookup ignores letter case, but the record keeps the spelling it was first given.
  EXPECT_EQ(folder->Name, "Foto/2024");
  EXPECT_TRUE(folder->Dir);
  EXPECT_FALSE(folder->Explicit);

  const pathRecord* file = registry.find("foto/2024/LETO.JPG");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->Name, "Foto/2024/leto.jpg");
  EXPECT_FALSE(file->Dir);
  EXPECT_TRUE(file->Explicit);

  // An implied folder added by itself becomes explicit, and stays so when implied again.
  ASSERT_TRUE(registry.add("Foto", true));
  ASSERT_TRUE(registry.add("Foto/zima.jpg", false));
  EXPECT_TRUE(registry.find("Foto")->Explicit);
  // Only zima.jpg is new, 3 + 1 = 4; adding Foto by itself changed its existing record.
  EXPECT_EQ(registry.size(), 4u);
  EXPECT_EQ(registry.find("Fotky"), nullptr);
}

TEST(PathRegistry, ConflictLeavesTheFirstRegistrationInPlace) {
  pathRegistry registry;
  ASSERT_TRUE(registry.add("Doc/a.txt", false));
  ASSERT_FALSE(registry.add("doc/b.txt", false).has_value());
  EXPECT_EQ(registry.find("doc")->Name, "Doc");
  EXPECT_EQ(registry.find("doc/b.txt"), nullptr);
  // Doc and Doc/a.txt remain. The refused path failed at its folder, so neither the folder's other
  // spelling nor the file was recorded.
  EXPECT_EQ(registry.size(), 2u);
}

}  // namespace
}  // namespace custodex
