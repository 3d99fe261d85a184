/*
 * Builds the title on the first call and returns the same string afterwards.
 */
#include "app/version.hpp"

namespace custodex {

const std::string& programTitle() {
  static const std::string title = "CUSTODEX " + buildVersionText();
  return title;
}

}  // namespace custodex
