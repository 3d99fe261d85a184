// Included before everything else in every unit of the Windows build (-include, see the top
// CMakeLists.txt). There a std::filesystem::path made from narrow text reads the bytes in the ANSI
// code page, not as the UTF-8 that all our texts are: "é" would reach the system as "Ã©", and a
// repair afterwards can only guess (a real name "Ã©" exists too). So text becomes a path only
// through pathFromText and a path text only through pathText (platform/paths.hpp), and every other
// way from a std::string or std::string_view to a path fails to compile: path(text), path p = text,
// p / text, p /= text, p += text, and text passed where a path is taken. String literals stay
// allowed ("ARCHIV", "manifest.json"): ours are ASCII, which every code page reads alike.
//
// libstdc++ admits a type as a path source through __is_path_src; it already refuses path and void
// pointers there the same way.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#if defined(_GLIBCXX_RELEASE)
namespace std::filesystem::__detail {
template <>
inline constexpr bool __is_path_src<std::string> = false;
template <>
inline constexpr bool __is_path_src<std::string_view> = false;
}  // namespace std::filesystem::__detail
#endif
