// The archive path rules and the portable names over arbitrary text. The first byte sets the flags
// and the byte budget, the rest is the path or the name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "names/clean_path.hpp"
#include "names/paths.hpp"
#include "names/portable_component.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace custodex;
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const bool reserved = (flags & 1) != 0;
  const bool topLevel = (flags & 2) != 0;
  const int budget = 1 + (flags >> 2) * 4;  // 1 to 253 bytes

  (void)validatePath(text, reserved);
  (void)reservedComponent(text);
  const std::string key = pathKey(text);
  // The key has as many characters as the text; it never grows beyond a few bytes each.
  if (key.size() > 4 * text.size()) __builtin_trap();
  const std::string clean = cleanPath(text);
  (void)validatePath(clean, reserved);
  const portableComponentResult portable = portableComponent(text, topLevel, budget);
  (void)collisionName(portable.Component, 2 + flags % 100, budget);
  return 0;
}
