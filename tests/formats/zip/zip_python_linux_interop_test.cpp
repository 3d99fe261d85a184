// Archives written by Python's zipfile, also to a stream it cannot seek back in (sizes then follow
// the data in descriptors), read back by our reader.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "formats/zip/zip_archive.hpp"
#include "testing/process.hpp"

namespace custodex {
namespace {

// Writes members n0..n3 (stored and deflated, an empty one and one beyond a read block) to its
// standard output, seekable or not, with the given method.
const char* kWriter = R"(
import io, sys, zipfile
class Stream(io.RawIOBase):
    def writable(self): return True
    def write(self, b): sys.stdout.buffer.write(b); return len(b)
seekable = sys.argv[1] == "seekable"
out = io.BytesIO() if seekable else Stream()
method = zipfile.ZIP_STORED if sys.argv[2] == "stored" else zipfile.ZIP_DEFLATED
data = [b"", b"small text\n", bytes(range(256)) * 9000, "Žltý kôň".encode() * 1000]
with zipfile.ZipFile(out, "w", compression=method) as z:
    z.writestr("LICENSES/", b"")
    for i, d in enumerate(data):
        with z.open("LICENSES/n%d" % i, "w") as f:
            f.write(d)
if seekable:
    sys.stdout.buffer.write(out.getvalue())
)";

std::string expected(int i) {
  if (i == 0) return "";
  if (i == 1) return "small text\n";
  std::string s;
  if (i == 2) {
    for (int k = 0; k < 9000; ++k)
      for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
  }
  for (int k = 0; k < 1000; ++k) s += "Žltý kôň";
  return s;
}

TEST(zipPythonInterop, ZipfileArchivesReadBackByteForByte) {
  for (const char* seekable : {"seekable", "stream"}) {
    for (const char* method : {"stored", "deflated"}) {
      const auto made = testing::runProcess("python3", {"-c", kWriter, seekable, method});
      ASSERT_EQ(made.status, 0) << made.err;
      const Bytes zip(made.out.begin(), made.out.end());
      const memoryZipSource source(zip);
      const auto archive = zipArchive::open(source, [](std::string_view) -> Result<> { return {}; });
      ASSERT_TRUE(archive) << seekable << " " << method << ": " << archive.error().message();
      ASSERT_EQ(archive->entries().size(), 5u);
      EXPECT_TRUE(archive->entries()[0].isFolder());
      Bytes buffer(65536);
      for (int i = 0; i < 4; ++i) {
        const zipEntry& entry = archive->entries()[i + 1];
        EXPECT_EQ(entry.Name, "LICENSES/n" + std::to_string(i));
        EXPECT_EQ((entry.Flags & 0x0008) != 0, std::string(seekable) == "stream") << entry.Name;
        const std::unique_ptr<Reader> reader = archive->openEntry(entry);
        std::string data;
        while (true) {
          const auto n = reader->read(buffer);
          ASSERT_TRUE(n) << entry.Name << ": " << n.error().message();
          if (*n == 0) break;
          data.append(asText(ByteView(buffer).first(*n)));
        }
        EXPECT_TRUE(data == expected(i)) << seekable << " " << method << " " << entry.Name;
      }
    }
  }
}

}  // namespace
}  // namespace custodex
