// Portable names of single components: what a name found on disk becomes inside an archive so that
// Windows and Linux can both restore it, and the numbered variants that keep siblings apart. Pure
// functions of their arguments, so that planning the same selection twice gives the same names.
#pragma once

#include <string>
#include <string_view>

namespace custodex {

// The reason texts shown to the user beside each proposed change.
inline constexpr std::string_view kReasonRefusedCharacters = "znaky nepodporované vo Windows";
inline constexpr std::string_view kReasonTrailingDots = "bodka alebo medzera na konci názvu";
inline constexpr std::string_view kReasonMetadataFolder = "názov rezervovaný pre metadáta archívu";
inline constexpr std::string_view kReasonDeviceName = "rezervovaný názov zariadenia Windows";
inline constexpr std::string_view kReasonTooLong = "príliš dlhý názov";
inline constexpr std::string_view kReasonCollision = "kolízia názvov alebo rozdiel iba vo veľkosti písmen";
inline constexpr std::string_view kReasonParentChanged = "upravený názov nadradeného priečinka";

struct portableComponentResult {
  std::string Component;  // the name to store in the archive
  std::string Reason;     // of the last rule that changed the name; empty when it stayed as it was
};

// The portable form of one name as found on disk. topLevel marks a selected source itself, whose
// name must not take the place of the package metadata folder. budget is the most bytes the name
// may have where it is going; a longer name is shortened and marked with a hash of its name on disk,
// so that two long names sharing a beginning stay apart.
portableComponentResult portableComponent(std::string_view component, bool topLevel, int budget);

// The n-th variant of a portable name for a sibling that needs it after others took the plain
// name: " (n)" before the extension ('report (2).pdf'), shortened to the budget where needed.
std::string collisionName(std::string_view component, int number, int budget);

}  // namespace custodex
