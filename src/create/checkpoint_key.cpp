/*
 * Turns the build's hexadecimal key text into a constant key during compilation, so a malformed
 * key or an empty label stops the build rather than a running program.
 */
#include "create/checkpoint_key.hpp"

#include <string_view>

namespace custodex {
namespace {

// Upper-case letters give -1, so validKeyText refuses them.
constexpr int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

constexpr bool validKeyText(std::string_view hex) {
  if (hex.size() != 2 * sizeof(crypto::Key)) return false;
  for (char c : hex)
    if (hexDigit(c) < 0) return false;
  return true;
}

// Expects text that passed validKeyText. Each pair of digits makes one byte, the high half first:
// "1f" gives 1 * 16 + 15 = 31.
constexpr crypto::Key keyFromHex(std::string_view hex) {
  crypto::Key key{};
  for (std::size_t i = 0; i < key.size(); ++i)
    key[i] = static_cast<std::uint8_t>(hexDigit(hex[2 * i]) * 16 + hexDigit(hex[2 * i + 1]));
  return key;
}

constexpr std::string_view kKeyText = CUSTODEX_CHECKPOINT_KEY;
static_assert(validKeyText(kKeyText), "the checkpoint key must be 64 lower-case hexadecimal digits");
constexpr crypto::Key kKey = keyFromHex(kKeyText);

// The literal's own terminating zero is the label's zero byte.
constexpr char kLabel[] = CUSTODEX_CHECKPOINT_LABEL;
// sizeof counts the terminating zero, so an empty label has size 1.
static_assert(sizeof kLabel > 1, "the checkpoint label must not be empty");

}  // namespace

const crypto::Key& checkpointKey() { return kKey; }

ByteView checkpointLabel() { return {reinterpret_cast<const std::uint8_t*>(kLabel), sizeof kLabel}; }

}  // namespace custodex
