// Shared helpers of the TAR tests: temporary folders, files as readers and writers, deterministic
// contents, raw header block surgery.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

#include "base/bytes.hpp"
#include "base/io.hpp"
#include "formats/tar/tar_header.hpp"
#include "formats/tar/tar_reader.hpp"
#include "testing/files.hpp"
#include "testing/temp_folder.hpp"

namespace custodex::tartest {

namespace fs = std::filesystem;

using custodex::testing::contentOf;
using custodex::testing::readFile;
using custodex::testing::writeFile;

class TempDir {
 public:
  TempDir() : path_(custodex::testing::makeTempFolder("custodex-tar-")) {}
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class FileWriter final : public Writer {
 public:
  explicit FileWriter(const fs::path& path) : out_(path, std::ios::binary) {}
  Result<> write(ByteView bytes) override {
    out_.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out_) return Error("test file write failed");
    return {};
  }

 private:
  std::ofstream out_;
};

class FileReader final : public Reader {
 public:
  explicit FileReader(const fs::path& path) : in_(path, std::ios::binary) {}
  Result<std::size_t> read(MutableByteView buffer) override {
    in_.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    if (in_.bad()) return Error("test file read failed");
    return static_cast<std::size_t>(in_.gcount());
  }

 private:
  std::ifstream in_;
};

// The whole data of the reader's current entry, read in large blocks.
inline Result<std::string> readEntryData(tarReader& reader) {
  std::string out;
  Bytes buffer(1 << 20);
  for (;;) {
    const std::size_t n = TRY(reader.read(buffer));
    if (n == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer.data()), n);
  }
}

// One field of a header block as raw bytes, NULs included.
inline std::string fieldOf(ByteView block, tarField::field f) {
  return std::string(asText(block.subspan(f.Offset, f.Width)));
}

inline void putField(Bytes& block, std::size_t blockStart, tarField::field f, const std::string& bytes) {
  ASSERT_LE(bytes.size(), f.Width);
  std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(blockStart + f.Offset));
}

// Recomputes a header block's checksum after a test changed it: the unsigned byte sum with the
// checksum field taken as eight spaces, as six octal digits, NUL, space.
inline void resealBlock(Bytes& stream, std::size_t blockStart) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < kTarBlockSize; ++i) sum += (i >= 148 && i < 156) ? ' ' : stream[blockStart + i];
  char digits[16];
  std::snprintf(digits, sizeof digits, "%06o", sum);
  putField(stream, blockStart, tarField::kChecksum, std::string(digits, 6) + std::string("\0 ", 2));
}

}  // namespace custodex::tartest
