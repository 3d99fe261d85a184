#include "age_console.hpp"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "base/format.hpp"
#include "base/io.hpp"
#include "base/version.hpp"
#include "command_line.hpp"
#include "formats/age/age.hpp"
#include "formats/crypto/crypto.hpp"
#include "platform/file.hpp"
#include "platform/paths.hpp"
#include "platform/terminal.hpp"
#include "standard_streams.hpp"

namespace custodex::ageconsole {
namespace {

// Large blocks, as everywhere in the program: the age payload is sealed in 64 KiB chunks either way.
constexpr std::size_t kBlock = 1 << 20;

// A passphrase that is wiped when it goes away.
struct secret {
  std::string Text;
  ~secret() { crypto::wipe(MutableByteView(reinterpret_cast<std::uint8_t*>(Text.data()), Text.size())); }
};

// The prompts of the reference tool, so that whoever drives it (a person, an expect script) sees
// the same. Our tool makes no passphrase up: an empty one is refused.
Result<> askPassphrase(secret& out, bool confirm) {
  out.Text = TRY(readSecretLine("Enter passphrase: "));
  if (out.Text.empty()) return Error("Heslo nesmie byť prázdne");
  if (confirm) {
    secret again;
    again.Text = TRY(readSecretLine("Confirm passphrase: "));
    if (!crypto::constantTimeEqual(asBytes(again.Text), asBytes(out.Text))) return Error("Zadané heslá sa nezhodujú");
  }
  return {};
}

// The output: a file created new at its path, or standard output. A file that was not finished is
// removed, never left behind looking whole.
class output {
 public:
  static Result<output> create(const std::optional<std::string>& path) {
    output o;
    if (!path) return o;
    o.path_ = pathFromText(*path);
    o.file_ = TRY(createExclusive(o.path_));
    return o;
  }
  output() = default;
  output(output&&) noexcept = default;
  output& operator=(output&&) noexcept = default;
  ~output() {
    if (file_.isOpen() || unfinished_) {
      file_ = fileHandle();
      (void)removeFile(path_);
    }
  }

  Writer& writer() { return file_.isOpen() ? static_cast<Writer&>(file_) : standardOutput(); }

  Result<> finish() {
    if (!file_.isOpen()) return flushStandardOutput();
    unfinished_ = true;
    TRY(file_.sync());
    TRY(file_.close());
    file_ = fileHandle();
    unfinished_ = false;
    return {};
  }

 private:
  std::filesystem::path path_;
  fileHandle file_;
  bool unfinished_ = false;
};

Result<> copyAll(Writer& to, Reader& from) {
  auto buffer = std::make_unique<std::uint8_t[]>(kBlock);
  TRY(copyBytes(to, from, -1, MutableByteView(buffer.get(), kBlock)));
  return {};
}

Result<> encrypt(const commandLine& line, Reader& in) {
  if (!line.Output && !line.OutputNamed && standardOutputIsTerminal())
    return Error("Šifrovaný výstup sa nevypisuje na terminál: zadajte -o SÚBOR (alebo -o - pre štandardný výstup)");
  // A name that is taken fails before the passphrase is asked.
  if (line.Output && statPath(pathFromText(*line.Output)))
    return errorf("Výstupný súbor už existuje: %q", *line.Output);
  secret passphrase;
  TRY(askPassphrase(passphrase, true));
  output out = TRY(output::create(line.Output));
  auto enc = TRY(age::encryptor::open(out.writer(), passphrase.Text));
  TRY(copyAll(enc, in));
  TRY(enc.close());
  return out.finish();
}

Result<> decrypt(const commandLine& line, Reader& in) {
  if (line.Output && statPath(pathFromText(*line.Output)))
    return errorf("Výstupný súbor už existuje: %q", *line.Output);
  secret passphrase;
  TRY(askPassphrase(passphrase, false));
  // The output appears only once the passphrase has opened the file.
  auto dec = TRY(age::decryptor::open(in, passphrase.Text));
  output out = TRY(output::create(line.Output));
  TRY(copyAll(out.writer(), dec));
  return out.finish();
}

Result<> run(const commandLine& line) {
  std::optional<fileHandle> file;
  if (line.Input) file = TRY(openRead(pathFromText(*line.Input)));
  Reader& in = file ? static_cast<Reader&>(*file) : standardInput();
  return line.Action == action::encrypt ? encrypt(line, in) : decrypt(line, in);
}

}  // namespace

int runAgeConsole(std::span<const std::string_view> args) {
  auto line = parseCommandLine(args);
  if (!line) {
    std::fprintf(stderr, "age: error: %s\n\n%.*s", line.error().message().c_str(), static_cast<int>(kUsage.size()),
                 kUsage.data());
    return 2;
  }
  switch (line->Action) {
    case action::help:
      std::fprintf(stderr, "%.*s", static_cast<int>(kUsage.size()), kUsage.data());
      return 0;
    case action::version:
      std::printf("%s (age v1)\n", programTitle().c_str());
      return 0;
    default:
      break;
  }
  if (auto done = run(*line); !done) {
    std::fprintf(stderr, "age: error: %s\n", done.error().message().c_str());
    return 1;
  }
  return 0;
}

}  // namespace custodex::ageconsole
