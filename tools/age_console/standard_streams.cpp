/*
 * Wraps C's stdin and stdout as the Reader and Writer that the age code streams through. Writes
 * may stay in the stdio buffer, so the flush must follow the last one.
 */
#include "standard_streams.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/format.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace custodex::ageconsole {
namespace {

// Windows text mode would translate line ends and so corrupt binary age data.
void binaryMode(std::FILE* stream) {
#ifdef _WIN32
  _setmode(_fileno(stream), _O_BINARY);
#else
  (void)stream;
#endif
}

class stdinReader final : public Reader {
 public:
  stdinReader() { binaryMode(stdin); }
  Result<std::size_t> read(MutableByteView buffer) override {
    if (buffer.empty()) return 0;
    const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), stdin);
    // Bytes read before an error are returned first; zero without an error means end of input.
    if (n == 0 && std::ferror(stdin)) return errorf("read standard input: %s", std::strerror(errno));
    return n;
  }
};

class stdoutWriter final : public Writer {
 public:
  stdoutWriter() { binaryMode(stdout); }
  Result<> write(ByteView bytes) override {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
      return errorf("write standard output: %s", std::strerror(errno));
    return {};
  }
};

}  // namespace

Reader& standardInput() {
  // Built on first use, so binary mode is set before the first read.
  static stdinReader reader;
  return reader;
}

Writer& standardOutput() {
  static stdoutWriter writer;
  return writer;
}

Result<> flushStandardOutput() {
  if (std::fflush(stdout) != 0) return errorf("write standard output: %s", std::strerror(errno));
  return {};
}

}  // namespace custodex::ageconsole
