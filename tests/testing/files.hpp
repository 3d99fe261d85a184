// Test helpers: files written and read whole with the standard library (fixtures and expectations,
// never the code under test), the names in a folder, and deterministic contents.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

#include "testing/utf8_name.hpp"

namespace custodex::testing {

// The path as the system names the entry, for test fixtures that join string literals beyond ASCII
// into paths (fs / "Prázdny priečinok"): on Windows a narrow literal takes each byte for one
// character, "sÃºbor" for "súbor". A path whose characters are all bytes that spell UTF-8 is read as
// UTF-8; any other path is taken as it is. Elsewhere a path is its bytes. A guess, for literals
// only: the program itself takes text into paths through pathFromText alone, and a test of names
// such as "Ã©" builds its paths with pathFromText or utf8Name, never through this.
inline std::filesystem::path diskPath(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::wstring& wide = path.native();
  std::u8string bytes;
  bool high = false;
  for (const wchar_t ch : wide) {
    if (ch > 0xff) return path;
    high = high || ch >= 0x80;
    bytes.push_back(static_cast<char8_t>(ch));
  }
  if (!high) return path;
  try {
    return std::filesystem::path(bytes);
  } catch (const std::exception&) {
    return path;  // no UTF-8: the characters are what they are
  }
#else
  return path;
#endif
}

// A path as UTF-8 text, on every system (a path's string() fails on Windows for characters beyond
// the system's code page).
inline std::string textOf(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}
inline std::string genericTextOf(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return std::string(text.begin(), text.end());
}

// Writes a new or replaced file, creating its missing parent folders.
inline void writeFile(const std::filesystem::path& given, std::string_view content) {
  const std::filesystem::path path = diskPath(given);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!out.good()) throw std::runtime_error("write " + textOf(path));
}

inline std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(diskPath(path), std::ios::binary);
  if (!in.good()) throw std::runtime_error("read " + textOf(path));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The names directly in a folder.
inline std::set<std::string> namesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(diskPath(folder)))
    names.insert(textOf(entry.path().filename()));
  return names;
}

// Bytes that differ from position to position and from seed to seed, so that a shifted, cut or
// mixed-up copy cannot pass for the original.
inline std::string contentOf(std::size_t size, std::uint32_t seed) {
  std::string out(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& c : out) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return out;
}

}  // namespace custodex::testing
