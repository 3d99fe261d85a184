#include "base/version.hpp"

namespace custodex {

std::string versionText(std::string_view flavour) {
  const std::string version = CUSTODEX_VERSION;
  return flavour == "production" ? version : version + " TEST";
}

const std::string& buildVersionText() {
  static const std::string text = versionText(CUSTODEX_FLAVOUR);
  return text;
}

const std::string& programTitle() {
  static const std::string title = "CUSTODEX " + buildVersionText();
  return title;
}

}  // namespace custodex
