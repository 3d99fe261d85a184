// The two kinds of ZIP failure: a damaged archive, and one that uses what this reader does not take.
#pragma once

#include <string_view>

#include "base/format.hpp"

namespace custodex {

inline Error zipDamaged(std::string_view detail) { return errorf("Poškodený archív ZIP: %s", detail); }
inline Error zipUnsupported(std::string_view detail) { return errorf("Nepodporovaný archív ZIP: %s", detail); }

}  // namespace custodex
