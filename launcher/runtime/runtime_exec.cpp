// bin/python, bin/zenity and bin/custodex of the portable runtime. A machine with an empty root has no
// shell, so these entry points are this one static program rather than scripts: it starts the
// runtime's own program of the same name through the runtime's own dynamic loader, so that every
// library comes from the runtime's lib/ and none from the machine.
//
// The runtime folder is CUSTODEX_RUNTIME when that is an absolute path (the launcher sets it), else
// the folder two levels above this file (<runtime>/bin/<name>), so that an unpacked runtime also
// works when started by hand.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kCannotExec = 127;

struct entryPoint {
  std::string_view Name;    // the base name this program is started under
  std::string_view Target;  // the runtime's program it stands for, below usr/bin
};

// Debian 12 ships Python 3.11; its interpreter keeps the versioned name, which is also how it finds
// its standard library (usr/lib/python3.11) from its own path.
constexpr entryPoint kEntryPoints[] = {
    {"python", "python3.11"},
    {"zenity", "zenity"},
    {"custodex", "custodex"},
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

}  // namespace

int main(int argc, char** argv) {
  const std::string_view name = baseName(argc > 0 && argv[0] != nullptr ? argv[0] : "");
  const entryPoint* entry = findEntryPoint(name);
  if (entry == nullptr)
    fail(name.empty() ? "runtime" : name, "started under an unknown name; expected python, zenity or custodex");

  std::string why;
  const std::string runtime = runtimeFolder(why);
  if (runtime.empty()) fail(name, why);

  const std::string loader = runtime + "/lib/ld-linux-x86-64.so.2";
  const std::string libraries = runtime + "/lib";
  const std::string program = runtime + "/usr/bin/" + std::string(entry->Target);

  // --argv0 keeps the program's own view of its path: Python derives its prefix from it.
  std::vector<char*> arguments = {const_cast<char*>(loader.c_str()),   const_cast<char*>("--library-path"),
                                  const_cast<char*>(libraries.c_str()), const_cast<char*>("--argv0"),
                                  const_cast<char*>(program.c_str()),  const_cast<char*>(program.c_str())};
  for (int i = 1; i < argc; ++i) arguments.push_back(argv[i]);
  arguments.push_back(nullptr);

  execv(loader.c_str(), arguments.data());
  fail(name, "cannot start " + loader + ": " + std::strerror(errno));
}
