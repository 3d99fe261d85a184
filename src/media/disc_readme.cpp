#include "media/disc_readme.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <utility>

#include "base/version.hpp"

#include "embedded_disc_readme.inc"

#ifndef CUSTODEX_VENDOR_URL
#error "CUSTODEX_VENDOR_URL is a build setting of the media library"
#endif

namespace custodex {
namespace {

std::string_view embeddedTemplate() { return {reinterpret_cast<const char*>(kDiscReadme), kDiscReadmeSize}; }

using templateField = std::pair<std::string_view, std::string>;  // "@NAME@" and its value

}  // namespace

std::string_view vendorURL() { return CUSTODEX_VENDOR_URL; }

// One pass over the template, so that a value is never read as a field itself.
std::string discReadme(const jobManifest& manifest) {
  const std::array<templateField, 6> fields = {{
      {"@VENDOR_URL@", std::string(vendorURL())},
      // The format generation the README describes, not the build flavour.
      {"@VERSION@", projectVersion()},
      {"@ARCHIVE_ID@", manifest.ArchiveID},
      {"@CREATED_AT@", manifest.CreatedAt},
      {"@ENCRYPTION@", manifest.Encryption},
      {"@PACKAGE_COUNT@", std::to_string(manifest.PackageCount)},
  }};
  const std::string_view text = embeddedTemplate();
  std::string out;
  out.reserve(text.size() + 256);
  for (std::size_t at = 0; at < text.size();) {
    const std::string_view rest = text.substr(at);
    const auto field =
        std::find_if(fields.begin(), fields.end(), [&](const templateField& f) { return rest.starts_with(f.first); });
    if (field == fields.end()) {
      out.push_back(text[at++]);
    } else {
      out.append(field->second);
      at += field->first.size();
    }
  }
  return out;
}

}  // namespace custodex
