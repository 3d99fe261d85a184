#include "create/output_label.hpp"

#include <cctype>

#include "base/time.hpp"
#include "names/paths.hpp"
#include "package/metadata.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

// "YYYY-MM-DDTHH:MM:SS": the positions that must hold a digit in the text's first 19 characters.
bool digitAt(std::size_t i) { return i != 4 && i != 7 && i != 10 && i != 13 && i != 16; }

// Eight hex digits are enough to keep apart jobs that start in the same second, and short enough
// to leave the date readable first.
constexpr std::size_t kIDDigitsInLabel = 8;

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

Result<std::string> outputLabel(std::string_view startedAt, std::string_view archiveID) {
  if (!validID(archiveID)) return Error("Neplatný identifikátor archívu");
  const std::string time = TRY(outputLabel(startedAt));
  return time + "-" + std::string(archiveID.substr(0, kIDDigitsInLabel));
}

bool validOutputLabel(std::string_view label) {
  if (label.empty() || label.find('/') != std::string_view::npos) return false;
  return validatePath(std::string(kPublishedPrefix) + std::string(label), false).has_value();
}

Result<std::string> checkpointLabel(const creationCheckpoint& checkpoint) {
  std::string label = checkpoint.OutputLabel;
  if (label.empty()) label = TRY(outputLabel(checkpoint.Started));
  // Reading refuses a checkpoint with a label that is no folder name; this keeps any other
  // caller from building a path out of one.
  if (!validOutputLabel(label)) return Error("Neplatný názov výsledného priečinka");
  return label;
}

Result<std::filesystem::path> publishedFolder(const std::filesystem::path& outputParent,
                                              const creationCheckpoint& checkpoint) {
  return outputParent / pathFromText(std::string(kPublishedPrefix) + TRY(checkpointLabel(checkpoint)));
}

}  // namespace custodex
