#include "base/version.hpp"

namespace custodex {

std::string versionText(std::string_view flavour) {
  return flavour == "production" ? "0.9.0" : "0.9.0 TEST";
}

const std::string& buildVersionText() {
  static const std::string text = versionText(CUSTODEX_FLAVOUR);
  return text;
}

}  // namespace custodex
