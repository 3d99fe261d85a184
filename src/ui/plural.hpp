// Counts shown with a noun in Slovak texts. Slovak has three forms after a number: one for 1
// ("1 disk"), one for 2, 3 and 4 ("3 disky") and one for every other count, 0 and 5 and more
// ("0 diskov", "5 diskov", "22 diskov": written with digits, the larger compound numbers take it
// too). A text built with a fixed form ("približne 1 diskov") reads as a mistake to every user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace custodex {

// The three forms of one noun.
struct slovakNoun {
  std::string_view One;   // after 1
  std::string_view Few;   // after 2 to 4
  std::string_view Many;  // after 0, 5 and more
};

inline constexpr slovakNoun kDiscNoun{"disk", "disky", "diskov"};
inline constexpr slovakNoun kSetNoun{"sada", "sady", "sád"};

// The form of the noun that follows count.
std::string_view pluralForm(std::int64_t count, const slovakNoun& noun);

// The count in digits, a space and the matching form: "2 disky".
std::string counted(std::int64_t count, const slovakNoun& noun);

}  // namespace custodex
