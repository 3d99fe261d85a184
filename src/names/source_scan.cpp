/*
 * Turns the selection into a plan: each selected path is resolved, its parent folder is opened,
 * and the tree below is walked through that handle, each accepted entry being appended to the
 * plan's items and size total. One scanner serves all the sources, because its set of seen paths
 * must span them to find overlaps. The recheck runs the same scan again and compares the two item
 * lists position by position, so it depends on an unchanged tree being listed in the same order.
 */
#include "names/source_scan.hpp"

#include <filesystem>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "base/format.hpp"
#include "base/unicode.hpp"
#include "names/source_folders.hpp"
#include "platform/dir.hpp"
#include "platform/paths.hpp"
#include "platform/walk.hpp"

namespace custodex {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kScanActivity = "Kontrolujem zdroje";

Error unsupportedName(std::string_view path) { return errorf("Zdroj nemá podporovaný názov UTF-8: %q", path); }

// Fills one plan, source after source. The seen set holds the full path of every item so far: it
// catches a source selected twice, a file selected alone and inside a selected folder, and two
// selections that lead to one place through links.
class sourceScanner {
 public:
  // Only references are kept, so the context, the plan and the callback must outlive the scanner.
  sourceScanner(const Context& ctx, sourcePlan& plan, const progressFunc& progress)
      : ctx_(ctx), plan_(plan), progress_(progress) {}

  Result<> scan(const std::string& selected, int group) {
    TRY(ctx_.err());
    const fs::path absolute = TRY(absolutePath(pathFromText(selected)));
    // Examined before links are resolved: afterwards a selected link would already have become its
    // target and pass unnoticed.
    const fileInfo info = TRY(lstatPath(absolute));
    if (info.isSymlink()) return errorf("Symbolický odkaz nie je podporovaný: %q", selected);
    // Links among the parent folders are the user's own way of reaching the source and are followed.
    const fs::path resolved = TRY(resolveLinks(absolute));
    if (info.isDirectory() && !plan_.destination.empty()) {
      // An output folder inside a source would archive the archive being written.
      const bool inside = TRY(isWithinDirectory(resolved, pathFromText(plan_.destination)));
      if (inside) return errorf("Výstupný priečinok %q je súčasťou zdroja %q", plan_.destination, selected);
    }
    // A file system root such as "/" has no last element, so its name comes out empty and is
    // refused.
    const std::string name = pathText(resolved.filename());
    if (name.empty() || name == "." || name == ".." || !unicode::validUtf8(name)) return unsupportedName(selected);

    const fs::path parent = resolved.parent_path();
    // The handle sits behind a unique_ptr because items keep its address: later sources may grow
    // the vector, which moves the pointers but not the handles.
    plan_.roots.push_back(std::make_unique<dirHandle>(TRY(openDir(parent))));
    const dirHandle& root = *plan_.roots.back();
    return walkTree(root, resolved.filename(), [&](const walkEntry& entry, const std::optional<Error>& err) {
      return visit(parent, root, group, entry, err);
    });
  }

 private:
  Result<walkStep> visit(const fs::path& parent, const dirHandle& root, int group, const walkEntry& entry,
                         const std::optional<Error>& err) {
    // An entry the walk could not read fails the scan rather than being skipped, which would leave
    // the plan silently incomplete.
    if (err) return *err;
    TRY(ctx_.err());
    if (!unicode::validUtf8(entry.Path)) return unsupportedName(entry.Path);
    // The walk looked at the entry through the confined folder, without following a link.
    const fileInfo info = entry.Info ? *entry.Info : TRY(lstatAt(root, pathFromText(entry.Path)));
    if (!info.isRegular() && !info.isDirectory())
      return errorf("Podporované sú iba bežné súbory a priečinky: %q", entry.Path);
    // Entry paths are relative to differing parents, so only the full path can serve as the key.
    // Selecting /a/b and then /a/b/c.txt fails on the second source, since walking /a/b already
    // added that file.
    std::string full = pathText(parent / pathFromText(entry.Path));
    if (seen_.contains(full)) return errorf("Zdroj bol vybraný viackrát: %q", full);
    seen_.insert(std::move(full));

    plan_.items.push_back(sourceItem{
        .root = &root,
        .local = pathText(pathFromText(entry.Path).make_preferred()),
        .name = entry.Path,
        .original = entry.Path,
        .group = group,
        .info = info,
    });
    if (!info.isDirectory()) plan_.bytes += info.Size;
    reportProgress(progress_, progressEvent{.Activity = std::string(kScanActivity), .Path = entry.Path});
    return walkStep::proceed;
  }

  const Context& ctx_;
  sourcePlan& plan_;
  const progressFunc& progress_;
  std::unordered_set<std::string> seen_;
};

bool sameModification(const fileInfo& a, const fileInfo& b) {
  return a.ModifiedSeconds == b.ModifiedSeconds && a.ModifiedNanoseconds == b.ModifiedNanoseconds;
}

// Compares original rather than name, because the name plan may have replaced name since the first
// scan. The identity check catches a different file that has the same size and time.
bool changedSince(const sourceItem& before, const sourceItem& now) {
  return before.original != now.original || before.group != now.group || !sameFile(before.info, now.info) ||
         before.info.Type != now.info.Type || before.info.Mode != now.info.Mode || before.info.Size != now.info.Size ||
         !sameModification(before.info, now.info);
}

}  // namespace

Result<sourcePlan> scanSources(const Context& ctx, const std::vector<std::string>& sources,
                               const std::string& destination, const progressFunc& progress) {
  if (sources.empty()) return Error("Vyberte aspoň jeden súbor alebo priečinok");
  sourcePlan plan;
  plan.sources = sources;
  plan.destination = destination;
  sourceScanner scanner(ctx, plan, progress);
  for (std::size_t group = 0; group < sources.size(); ++group)
    TRY(scanner.scan(sources[group], static_cast<int>(group)));
  return plan;
}

Result<> recheckSources(const Context& ctx, const sourcePlan& plan) {
  const sourcePlan again = TRY(scanSources(ctx, plan.sources, plan.destination));
  // Equal counts are established first, so that one index is valid in both lists below.
  if (again.items.size() != plan.items.size())
    return Error("Zoznam zdrojov sa od kontroly zmenil. Skontrolujte výber a názvy znova");
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    if (changedSince(plan.items[i], again.items[i]))
      return errorf("Zdroj sa od kontroly zmenil: %q. Skontrolujte výber a názvy znova", plan.items[i].original);
  }
  return {};
}

}  // namespace custodex
