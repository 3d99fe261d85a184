// bin/python, bin/zenity and bin/custodex of the portable runtime. A machine with an empty root has no
// shell, so these entry points are this one static program rather than scripts: it starts the
// runtime's own program of the same name through the runtime's own dynamic loader, so that every
// library comes from the runtime's lib/ and none from the machine.
//
// The runtime folder is CUSTODEX_RUNTIME when that is an absolute path (the launcher sets it), else
// the folder two levels above this file (<runtime>/bin/<name>), so that an unpacked runtime also
// works when started by hand.
#include <langinfo.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kCannotExec = 127;

struct entryPoint {
  std::string_view Name;        // the base name this program is started under
  std::string_view Target;      // the runtime's program it stands for, below usr/bin
  std::string_view WorkFolder;  // below the runtime, the folder it is started in; empty: unchanged
};

// Debian 12 ships Python 3.11; its interpreter keeps the versioned name, which is also how it finds
// its standard library (usr/lib/python3.11) from its own path.
// zenity looks for its dialog definitions as "./zenity.ui" before /usr/share/zenity/zenity.ui, a
// path fixed when it was built that the machine need not have; started in the runtime's copy of that
// folder it finds its own. Our program hands zenity absolute paths only, so the folder change alters
// nothing else -- except in a file chooser, which needs no dialog definitions: GTK's chooser opens
// in its working folder when told no other, puts that folder into its sidebar, and takes a bare
// file name as one there. A chooser therefore starts in the person's home folder (see
// enterHomeFolder), never in the runtime, which is removed with everything saved in it when the
// program ends.
constexpr entryPoint kEntryPoints[] = {
    {"python", "python3.11", ""},
    {"zenity", "zenity", "usr/share/zenity"},
    {"custodex", "custodex", ""},
};

[[noreturn]] void fail(std::string_view name, const std::string& message) {
  std::fprintf(stderr, "%.*s: %s\n", static_cast<int>(name.size()), name.data(), message.c_str());
  std::exit(kCannotExec);
}

std::string_view baseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

const entryPoint* findEntryPoint(std::string_view name) {
  for (const entryPoint& entry : kEntryPoints)
    if (entry.Name == name) return &entry;
  return nullptr;
}

std::string parentFolder(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// The working folder of a file chooser: the person's home folder (GTK lists no extra place in its
// sidebar for it), else the inherited one, the folder the program was started in.
void enterHomeFolder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return;
  // A home folder that cannot be entered leaves the inherited folder, which is the person's too.
  if (chdir(home) != 0) return;
}

bool isFileChooser(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--file-selection") == 0) return true;
  return false;
}

// The runtime folder, or an empty text with the reason in why.
std::string runtimeFolder(std::string& why) {
  const char* given = std::getenv("CUSTODEX_RUNTIME");
  if (given != nullptr && given[0] == '/') return given;
  std::vector<char> buffer(4096);
  const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
  if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) {
    why = std::string("cannot find the runtime folder: /proc/self/exe: ") +
          (length < 0 ? std::strerror(errno) : "path too long");
    return {};
  }
  return parentFolder(parentFolder(std::string(buffer.data(), static_cast<std::size_t>(length))));
}

// GLib reads command-line text in the locale's character set, so without a UTF-8 locale zenity
// refuses every Slovak label it is given. When the locale the environment names cannot be loaded
// here as a UTF-8 one (a machine with the C locale only, an empty root), the runtime's own C.UTF-8
// is used instead. This program is linked with the runtime's C library, so it loads the locale
// exactly as the program started next will.
void ensureUtf8Locale(const std::string& runtime) {
  if (std::setlocale(LC_ALL, "") != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
  setenv("LOCPATH", (runtime + "/usr/lib/locale").c_str(), 1);
  setenv("LC_ALL", "C.UTF-8", 1);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view name = baseName(argc > 0 && argv[0] != nullptr ? argv[0] : "");
  const entryPoint* entry = findEntryPoint(name);
  if (entry == nullptr)
    fail(name.empty() ? "runtime" : name, "started under an unknown name; expected python, zenity or custodex");

  std::string why;
  const std::string runtime = runtimeFolder(why);
  if (runtime.empty()) fail(name, why);

  ensureUtf8Locale(runtime);
  if (entry->Name == "zenity" && isFileChooser(argc, argv)) {
    enterHomeFolder();
  } else if (!entry->WorkFolder.empty()) {
    const std::string folder = runtime + "/" + std::string(entry->WorkFolder);
    if (chdir(folder.c_str()) != 0) fail(name, "cannot enter " + folder + ": " + std::strerror(errno));
  }
  const std::string loader = runtime + "/lib/ld-linux-x86-64.so.2";
  const std::string libraries = runtime + "/lib";
  const std::string program = runtime + "/usr/bin/" + std::string(entry->Target);

  // --argv0 keeps the program's own view of its path: Python derives its prefix from it.
  std::vector<char*> arguments = {const_cast<char*>(loader.c_str()),    const_cast<char*>("--library-path"),
                                  const_cast<char*>(libraries.c_str()), const_cast<char*>("--argv0"),
                                  const_cast<char*>(program.c_str()),   const_cast<char*>(program.c_str())};
  for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
  arguments.push_back(nullptr);

  execv(loader.c_str(), arguments.data());
  fail(name, "cannot start " + loader + ": " + std::strerror(errno));
}
