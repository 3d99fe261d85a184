#include "platform/folder_maker.hpp"

#include "platform/paths.hpp"

namespace custodex {
namespace {

std::string_view parentPart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

}  // namespace

Result<> folderMaker::make(std::string_view folder) {
  if (folder.empty() || made_.contains(folder)) return {};
  TRY(makeDirs(dir_, pathFromText(folder), mode_));
  // Up to the first parent already known: from there on the parents are known too.
  for (std::string_view at = folder; !at.empty() && made_.emplace(at).second; at = parentPart(at)) {
  }
  return {};
}

Result<> folderMaker::makeParentOf(std::string_view path) { return make(parentPart(path)); }

}  // namespace custodex
