/*
 * Builds the fontconfig configuration for a runtime folder, escaping the path so that any markup
 * characters in it stay text.
 */
#include "core/fonts_conf.hpp"

namespace custodex::launcher {

// Works byte by byte, so UTF-8 sequences pass through unchanged. Each input character is replaced
// once, and the ampersand of an added entity is not escaped again: "a&b" gives "a&amp;b".
std::string xmlEscaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string fontsConfText(const std::filesystem::path& runtime) {
  return "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig><dir>" +
         xmlEscaped((runtime / "usr/share/fonts").native()) +
         "</dir><cachedir prefix=\"xdg\">fontconfig</cachedir><config></config></fontconfig>\n";
}

}  // namespace custodex::launcher
