#include "create/output_label.hpp"

#include <cctype>

#include "base/time.hpp"

namespace custodex {
namespace {

// "YYYY-MM-DDTHH:MM:SS": the positions that must hold a digit in the text's first 19 characters.
bool digitAt(std::size_t i) { return i != 4 && i != 7 && i != 10 && i != 13 && i != 16; }

}  // namespace

Result<std::string> outputLabel(std::string_view startedAt) {
  // The text is used as written, not re-rendered from the instant it names: rendering again would
  // follow the current time zone and could give a resumed job another name.
  const Error invalid("Neplatný čas začiatku prípravy");
  if (!parseRFC3339(startedAt) || startedAt.size() < 19) return invalid;
  std::string label(startedAt.substr(0, 19));
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (digitAt(i)) {
      if (!std::isdigit(static_cast<unsigned char>(label[i]))) return invalid;
      continue;
    }
    label[i] = i == 10 ? '_' : '-';
  }
  return label;
}

Result<std::filesystem::path> publishedFolder(const std::filesystem::path& outputParent,
                                              const creationCheckpoint& checkpoint) {
  const std::string label = TRY(outputLabel(checkpoint.Started));
  return outputParent / (std::string(kPublishedPrefix) + label);
}

}  // namespace custodex
