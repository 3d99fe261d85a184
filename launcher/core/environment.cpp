#include "core/environment.hpp"

#include <algorithm>
#include <array>

extern char** environ;

namespace custodex::launcher {

namespace {

constexpr std::array<std::string_view, 16> kDecidedVariables = {
    "GSETTINGS_BACKEND",
    "GIO_USE_VFS",
    "GTK_IM_MODULE",
    "GTK_THEME",
    "CUSTODEX_RUNTIME",
    "CUSTODEX_PYTHON",
    "CUSTODEX_PYTHON_SITE",
    "GI_TYPELIB_PATH",
    "GSETTINGS_SCHEMA_DIR",
    "GIO_MODULE_DIR",
    "GTK_PATH",
    "XDG_DATA_DIRS",
    "FONTCONFIG_FILE",
    "GDK_PIXBUF_MODULE_FILE",
    "PATH",
    // Set again after the image-loader step; an inherited one would otherwise shadow it.
    "CUSTODEX_ORIGIN",
};

std::string_view nameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

std::string joined(const std::filesystem::path& runtime, std::string_view relative) {
  return (runtime / relative).native();
}

}  // namespace

environmentList processEnvironment() {
  environmentList env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.emplace_back(*e);
  return env;
}

std::optional<std::string_view> lookup(const environmentList& env, std::string_view name) {
  for (const std::string& entry : env) {
    if (entry.size() > name.size() && entry[name.size()] == '=' && std::string_view(entry).starts_with(name))
      return std::string_view(entry).substr(name.size() + 1);
  }
  return std::nullopt;
}

environmentList runtimeEnvironment(const environmentList& own, const std::filesystem::path& runtime) {
  environmentList env;
  for (const std::string& entry : own) {
    if (entry.find('=') == std::string::npos) continue;
    const std::string_view name = nameOf(entry);
    if (std::find(kDecidedVariables.begin(), kDecidedVariables.end(), name) != kDecidedVariables.end()) continue;
    env.push_back(entry);
  }
  env.push_back("GSETTINGS_BACKEND=memory");
  env.push_back("GIO_USE_VFS=local");
  env.push_back("GTK_IM_MODULE=simple");
  env.push_back("GTK_THEME=Adwaita:dark");
  env.push_back("CUSTODEX_RUNTIME=" + runtime.native());
  env.push_back("CUSTODEX_PYTHON=" + joined(runtime, "bin/python"));
  env.push_back("CUSTODEX_PYTHON_SITE=" + joined(runtime, "usr/lib/python3/dist-packages"));
  env.push_back("GI_TYPELIB_PATH=" + joined(runtime, "usr/lib/girepository-1.0"));
  env.push_back("GSETTINGS_SCHEMA_DIR=" + joined(runtime, "usr/share/glib-2.0/schemas"));
  // A path with nothing in it: no module of the system is loaded.
  env.push_back("GIO_MODULE_DIR=" + joined(runtime, "empty"));
  env.push_back("GTK_PATH=" + joined(runtime, "empty"));
  env.push_back("XDG_DATA_DIRS=" + joined(runtime, "usr/share") + ":/usr/local/share:/usr/share");
  env.push_back("FONTCONFIG_FILE=" + joined(runtime, "fonts.conf"));
  env.push_back("GDK_PIXBUF_MODULE_FILE=" + joined(runtime, "loaders.cache"));
  // An empty element in PATH means the current folder; without a PATH of its own the launcher adds
  // none rather than letting programs be found in whatever folder the user stands in.
  std::string path = "PATH=" + joined(runtime, "bin");
  const std::optional<std::string_view> ownPath = lookup(own, "PATH");
  if (ownPath && !ownPath->empty()) path.append(":").append(*ownPath);
  env.push_back(std::move(path));
  return env;
}

void appendOrigin(environmentList& env, const std::filesystem::path& origin) {
  env.push_back("CUSTODEX_ORIGIN=" + origin.native());
}

}  // namespace custodex::launcher
