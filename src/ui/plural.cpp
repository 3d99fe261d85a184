/*
 * Picks the noun form by the exact count and joins it to the digits; a negative count takes Many.
 */
#include "ui/plural.hpp"

namespace custodex {

std::string_view pluralForm(std::int64_t count, const slovakNoun& noun) {
  if (count == 1) return noun.One;
  if (count >= 2 && count <= 4) return noun.Few;
  return noun.Many;
}

std::string counted(std::int64_t count, const slovakNoun& noun) {
  return std::to_string(count) + " " + std::string(pluralForm(count, noun));
}

}  // namespace custodex
