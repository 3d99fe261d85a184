/*
 * Checks how the program's environment is derived from the inherited one and how the font
 * configuration text is written. The environment tests build a list with runtimeEnvironment and
 * read it back by name, counting entries so that a duplicate cannot hide behind the right value.
 * appendOrigin is applied afterwards, to a list from which any inherited origin has already gone.
 */
#include "core/environment.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/fonts_conf.hpp"

namespace custodex::launcher {
namespace {

// Each name with the number of its entries and the last value.
std::map<std::string, std::pair<int, std::string>> byName(const environmentList& env) {
  std::map<std::string, std::pair<int, std::string>> out;
  for (const std::string& entry : env) {
    const std::size_t eq = entry.find('=');
    // An entry without '=' gives npos, so the whole text becomes the name, and since npos + 1
    // wraps to 0, the value too. MALFORMED would thus show up as an extra name.
    auto& slot = out[entry.substr(0, eq)];
    ++slot.first;
    slot.second = entry.substr(eq + 1);
  }
  return out;
}

TEST(RuntimeEnvironment, DecidedVariablesAreReplacedAndOthersKept) {
  // PATH is extended, while the inherited XDG_DATA_DIRS is dropped. LD_PRELOADX and GTK_MODULES
  // must survive, so a name that merely resembles a decided one is kept.
  const environmentList own = {
      "HOME=/home/user",
      "PATH=/usr/bin:/bin",
      "GTK_THEME=HighContrast",
      "GI_TYPELIB_PATH=/opt/gi",
      "GTK_PATH=/opt/gtk",
      "CUSTODEX_ORIGIN=/stale",
      "XDG_DATA_DIRS=/opt/share",
      "LD_PRELOADX=kept",
      "DISPLAY=:5",
      "GTK_MODULES=x",
      "MALFORMED",
  };
  const environmentList env = runtimeEnvironment(own, "/tmp/rt");
  const auto vars = byName(env);
  const std::map<std::string, std::string> expected = {
      {"HOME", "/home/user"},
      {"DISPLAY", ":5"},
      {"LD_PRELOADX", "kept"},
      {"GTK_MODULES", "x"},
      {"GSETTINGS_BACKEND", "memory"},
      {"GIO_USE_VFS", "local"},
      {"GTK_IM_MODULE", "simple"},
      {"GTK_THEME", "Adwaita:dark"},
      {"CUSTODEX_RUNTIME", "/tmp/rt"},
      {"CUSTODEX_PYTHON", "/tmp/rt/bin/python"},
      {"CUSTODEX_PYTHON_SITE", "/tmp/rt/usr/lib/python3/dist-packages"},
      {"GI_TYPELIB_PATH", "/tmp/rt/usr/lib/girepository-1.0"},
      {"GSETTINGS_SCHEMA_DIR", "/tmp/rt/usr/share/glib-2.0/schemas"},
      {"GIO_MODULE_DIR", "/tmp/rt/empty"},
      {"GTK_PATH", "/tmp/rt/empty"},
      {"XDG_DATA_DIRS", "/tmp/rt/usr/share:/usr/local/share:/usr/share"},
      {"FONTCONFIG_FILE", "/tmp/rt/fonts.conf"},
      {"GDK_PIXBUF_MODULE_FILE", "/tmp/rt/loaders.cache"},
      {"PATH", "/tmp/rt/bin:/usr/bin:/bin"},
  };
  // Equal sizes together with the lookups below rule out unexpected names, MALFORMED among them.
  EXPECT_EQ(vars.size(), expected.size());
  for (const auto& [name, value] : expected) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(vars.contains(name));
    // The count of 1 proves that the inherited GTK_THEME was replaced, not followed by a second
    // entry.
    EXPECT_EQ(vars.at(name), std::make_pair(1, value));
  }
  EXPECT_FALSE(vars.contains("CUSTODEX_ORIGIN"));

  environmentList withOrigin = env;
  appendOrigin(withOrigin, "/media/cd/PROGRAM/CUSTODEX-Linux.run");
  EXPECT_EQ(byName(withOrigin).at("CUSTODEX_ORIGIN"),
            std::make_pair(1, std::string("/media/cd/PROGRAM/CUSTODEX-Linux.run")));
}

TEST(RuntimeEnvironment, WithoutOwnPathOnlyTheRuntimesBinIsSearched) {
  // A missing and an empty PATH must both give /rt/bin without a trailing colon, because an empty
  // PATH element means the current folder.
  for (const environmentList& own : {environmentList{}, environmentList{"PATH="}}) {
    EXPECT_EQ(lookup(runtimeEnvironment(own, "/rt"), "PATH"), "/rt/bin");
  }
}

TEST(FontsConf, OneLineNamingTheRuntimesFontsEscaped) {
  EXPECT_EQ(fontsConfText("/tmp/a&b<c>\"d'"),
            "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>"
            "<dir>/tmp/a&amp;b&lt;c&gt;&quot;d&apos;/usr/share/fonts</dir>"
            "<cachedir prefix=\"xdg\">fontconfig</cachedir><config></config></fontconfig>\n");
}

}  // namespace
}  // namespace custodex::launcher
