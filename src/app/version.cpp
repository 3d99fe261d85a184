#include "app/version.hpp"

namespace custodex {

std::string versionText(std::string_view flavour) {
  return flavour == "production" ? "0.9.0" : "0.9.0 TEST";
}

const std::string& programTitle() {
  static const std::string title = "CUSTODEX " + versionText(CUSTODEX_FLAVOUR);
  return title;
}

}  // namespace custodex
