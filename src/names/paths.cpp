/*
 * Decides whether an archive path can be stored and gives names their case-insensitive key.
 * validatePath first tests the path as a whole, then passes its components from left to right to
 * componentProblem, which returns the first broken rule as a reason text; unsupported joins that
 * reason with the complete path. The rule for the metadata folder compares through pathKey, while
 * the device rule does its own upper-casing in reservedComponent. No function here keeps state
 * between calls.
 */
#include "names/paths.hpp"

#include <array>
#include <string>

#include "base/format.hpp"
#include "base/unicode.hpp"
#include "names/clean_path.hpp"

namespace custodex {
namespace {

// The folder inside every package that holds its metadata record.
constexpr std::string_view kMetadataFolder = ".custodex";
constexpr std::size_t kMaxPathBytes = 3000;
constexpr std::size_t kMaxComponentLength = 255;

constexpr std::string_view kReasonNotNormal = "cesta musí byť relatívna a bez prázdnych častí, . alebo ..";
constexpr std::string_view kReasonTooLong = "relatívna cesta presahuje 3000 bajtov";
constexpr std::string_view kReasonUnsafeComponent = "nebezpečná časť cesty";
constexpr std::string_view kReasonReservedFolder = "priečinok .custodex je rezervovaný pre formát";
constexpr std::string_view kReasonComponentTooLong = "časť názvu presahuje 255 bajtov alebo znakov UTF-16";
constexpr std::string_view kReasonTrailingDot = "Windows nepodporuje bodku alebo medzeru na konci názvu";
constexpr std::string_view kReasonBadCharacter = "názov obsahuje znak nepodporovaný vo Windows";
constexpr std::string_view kReasonDeviceName = "rezervovaný názov zariadenia Windows";

Error unsupported(std::string_view path, std::string_view reason) {
  return errorf("Nepodporovaný názov %q: %s", path, reason);
}

bool hasRefusedChar(std::string_view component) {
  for (std::size_t pos = 0; pos < component.size();) {
    const unicode::DecodedChar c = unicode::decodeUtf8(component, pos);
    if (refusedCharacter(c.code)) return true;
    pos += c.length;
  }
  return false;
}

// The first failed rule of one component, or an empty reason.
std::string_view componentProblem(std::string_view component, bool first, bool allowReserved) {
  // ".." and "../x" are already in normal form, so they pass validatePath's first test and are
  // refused here.
  if (component.empty() || component == "." || component == "..") return kReasonUnsafeComponent;
  // Comparing keys also refuses ".Custodex" at the top; "a/.custodex" passes, since first is false
  // by then.
  if (first && !allowReserved && pathKey(component) == pathKey(kMetadataFolder)) return kReasonReservedFolder;
  if (component.size() > kMaxComponentLength || unicode::utf16Length(component) > kMaxComponentLength)
    return kReasonComponentTooLong;
  if (component.back() == '.' || component.back() == ' ') return kReasonTrailingDot;
  if (hasRefusedChar(component)) return kReasonBadCharacter;
  if (reservedComponent(component)) return kReasonDeviceName;
  return {};
}

bool isSuperscriptDigit(char32_t c) { return c == U'¹' || c == U'²' || c == U'³'; }

}  // namespace

bool refusedCharacter(char32_t c) {
  // "/" is not among the refused characters: validatePath splits on it, so no component it checks
  // can hold one.
  if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) return true;
  switch (c) {
    case U'\\':
    case U':':
    case U'<':
    case U'>':
    case U'"':
    case U'|':
    case U'?':
    case U'*':
      return true;
    default:
      return false;
  }
}

Result<> validatePath(std::string_view path, bool allowReserved) {
  // The UTF-8 test comes first so that the later steps decode only valid text. "." and "/a" equal
  // their own cleanPath form and need separate tests, while "a//b" and "a/" differ from theirs.
  if (!unicode::validUtf8(path) || path.empty() || path == "." || cleanPath(path) != path || path.front() == '/')
    return unsupported(path, kReasonNotNormal);
  if (path.size() > kMaxPathBytes) return unsupported(path, kReasonTooLong);
  bool first = true;
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view component =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (const std::string_view reason = componentProblem(component, first, allowReserved); !reason.empty())
      return unsupported(path, reason);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
    first = false;
  }
  return {};
}

bool reservedComponent(std::string_view component) {
  // "con .txt" is cut to "con " and the loop below leaves "con", so it is caught as CON.
  std::string_view name = component.substr(0, component.find('.'));
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  // Held as code points so that size counts characters: "COM¹" has 4 here, though it takes 5 bytes
  // in UTF-8.
  std::u32string base;
  for (std::size_t pos = 0; pos < name.size();) {
    const unicode::DecodedChar c = unicode::decodeUtf8(name, pos);
    base.push_back(unicode::simpleUpper(c.code));
    pos += c.length;
  }
  static constexpr std::array<std::u32string_view, 6> kDevices = {U"CON", U"PRN",    U"AUX",
                                                                  U"NUL", U"CONIN$", U"CONOUT$"};
  for (std::u32string_view device : kDevices)
    if (base == device) return true;
  if (base.starts_with(U"COM") || base.starts_with(U"LPT")) {
    // "COM10" has five characters and "COM0" has no digit from 1 to 9, so both are ordinary names.
    if (base.size() != 4) return false;
    const char32_t digit = base[3];
    return (digit >= U'1' && digit <= U'9') || isSuperscriptDigit(digit);
  }
  return false;
}

// Whole paths and single components can both be keyed: "Docs/a" and "docs/A" share the key
// "DOCS/A".
std::string pathKey(std::string_view s) {
  std::string key;
  key.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const unicode::DecodedChar c = unicode::decodeUtf8(s, pos);
    if (c.valid)
      unicode::appendUtf8(key, unicode::pathKeyChar(c.code));
    else
      key.push_back(s[pos]);
    pos += c.length;
  }
  return key;
}

}  // namespace custodex
