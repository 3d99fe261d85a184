// What the end-to-end benchmarks share: a selection of mixed file sizes made of incompressible bytes,
// a stand-in distribution folder for the recovery programs, and a warm page cache.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace benchfixture {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

inline constexpr std::size_t kFixtureBlock = 1 << 20;

inline double secondsSince(steady::time_point start) {
  return std::chrono::duration<double>(steady::now() - start).count();
}

// Fast incompressible bytes, different for every file.
inline void writeFile(const fs::path& path, std::int64_t size, std::uint64_t seed) {
  std::ofstream out(path, std::ios::binary);
  std::vector<std::uint64_t> block(kFixtureBlock / 8);
  std::uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::int64_t left = size; left > 0;) {
    for (std::uint64_t& word : block) {
      state += 0x9E3779B97F4A7C15ull;
      std::uint64_t z = state;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      word = z ^ (z >> 31);
    }
    const auto n = static_cast<std::streamsize>(std::min<std::int64_t>(left, kFixtureBlock));
    out.write(reinterpret_cast<const char*>(block.data()), n);
    left -= n;
  }
  if (!out.good()) throw std::runtime_error("cannot write " + path.string());
}

// 3/8 of the total in one large file, 1/4 in 8 files, then 1/8 each in 64, 1024 and 16384 files, the
// small ones 256 to a folder. Returns the bytes written.
inline std::int64_t writeSelection(const fs::path& root, std::int64_t total) {
  struct group {
    const char* Name;
    int Files;
    std::int64_t Share;  // eighths of the total
  };
  const group groups[] = {
      {"velky", 1, 3}, {"stredne", 8, 2}, {"mensie", 64, 1}, {"male", 1024, 1}, {"drobne", 16384, 1}};
  std::int64_t written = 0;
  std::uint64_t seed = 1;
  for (const group& g : groups) {
    const std::int64_t size = total * g.Share / 8 / g.Files;
    for (int i = 0; i < g.Files; ++i) {
      const fs::path folder = root / g.Name / std::to_string(i / 256);
      fs::create_directories(folder);
      writeFile(folder / ("subor-" + std::to_string(i) + ".bin"), size, seed++);
      written += size;
    }
  }
  return written;
}

// The two required programs and a licence, as stand-ins with any content.
inline void writeDistribution(const fs::path& root) {
  const std::pair<const char*, const char*> files[] = {{"PROGRAM/CUSTODEX-Windows.exe", "MZ stand-in"},
                                                       {"PROGRAM/CUSTODEX-Linux.run", "#!/bin/sh\n"},
                                                       {"LICENSES/stand-in.txt", "licence"}};
  for (const auto& [name, content] : files) {
    fs::create_directories((root / name).parent_path());
    std::ofstream(root / name, std::ios::binary) << content;
  }
}

// Reads a file, or every file below a folder, once, so that the timed run starts from a warm page
// cache.
inline void warm(const fs::path& root) {
  std::vector<char> buffer(kFixtureBlock);
  const auto readAll = [&](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    }
  };
  if (fs::is_regular_file(root)) return readAll(root);
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) readAll(entry.path());
}

}  // namespace benchfixture
