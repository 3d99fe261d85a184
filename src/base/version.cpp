/*
 * Builds the version and title strings from the build's macros on first use and keeps them in
 * function-local statics, so the returned references stay valid and other units' static
 * initialisers may call these functions.
 */
#include "base/version.hpp"

namespace custodex {

const std::string& projectVersion() {
  static const std::string version = CUSTODEX_VERSION;
  return version;
}

std::string versionText(std::string_view flavour) {
  return flavour == "production" ? projectVersion() : projectVersion() + " TEST";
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
