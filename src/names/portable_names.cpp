#include "names/portable_names.hpp"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/format.hpp"
#include "names/path_registry.hpp"
#include "names/paths.hpp"
#include "names/portable_component.hpp"
#include "names/source_folders.hpp"
#include "names/source_scan.hpp"
#include "platform/paths.hpp"

namespace custodex {
namespace {

namespace fs = std::filesystem;

// Archive paths may have 3000 bytes: a parent path, a separator and a name of at most this many.
constexpr int kMaxPathBytes = 2999;
constexpr int kMaxComponentBytes = 255;
// Below this a folder's contents could only get names made of little more than the hash mark.
constexpr int kMinChildBudget = 16;

std::string_view folderPart(std::string_view original) {
  const std::size_t slash = original.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : original.substr(0, slash);
}

std::string_view lastComponent(std::string_view original) {
  const std::size_t slash = original.rfind('/');
  return slash == std::string_view::npos ? original : original.substr(slash + 1);
}

// The item as the user knows it on disk, for the approval list.
std::string pathOnDisk(const sourceItem& item) {
  if (item.root == nullptr) return item.local;
  return pathText(item.root->path() / pathFromText(item.local));
}

// The items as a tree: the children of the top level (the selected sources themselves) and of every
// item, each list in plan order.
struct itemTree {
  std::vector<std::size_t> topLevel;
  std::vector<std::vector<std::size_t>> children;  // by item index
};

Result<itemTree> buildTree(const std::vector<sourceItem>& items) {
  itemTree tree;
  tree.children.resize(items.size());
  // A parent precedes its contents in a scan, so every parent is known by the time it is needed.
  std::map<std::pair<int, std::string_view>, std::size_t> seen;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const sourceItem& item = items[i];
    const std::string_view folder = folderPart(item.original);
    if (item.original.find('/') == std::string::npos) {
      tree.topLevel.push_back(i);
    } else {
      const auto parent = seen.find({item.group, folder});
      if (parent == seen.end()) return errorf("Chýbajúci rodič zdroja %q", item.original);
      tree.children[parent->second].push_back(i);
    }
    seen.emplace(std::pair<int, std::string_view>{item.group, item.original}, i);
  }
  return tree;
}

// Names the children of one folder at a time, top down, so that every budget is measured against
// the parent's final archive path.
class portableNamer {
 public:
  portableNamer(std::vector<sourceItem>& items, const itemTree& tree)
      : items_(items), tree_(tree), reasons_(items.size()) {}

  Result<> nameAll(const Context& ctx) {
    // Depth first as a recursion would go, without letting a deep tree exhaust the stack.
    std::vector<std::size_t> pending{kTopLevel};
    while (!pending.empty()) {
      const std::size_t parent = pending.back();
      pending.pop_back();
      TRY(ctx.err());
      const std::vector<std::size_t> order = TRY(nameChildren(parent));
      for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (items_[*it].info.isDirectory()) pending.push_back(*it);
    }
    return {};
  }

  const std::string& reason(std::size_t item) const { return reasons_[item]; }

 private:
  static constexpr std::size_t kTopLevel = static_cast<std::size_t>(-1);

  // Gives each child of parent a name unique among its siblings; returns the children in naming
  // order.
  Result<std::vector<std::size_t>> nameChildren(std::size_t parent) {
    const bool topLevel = parent == kTopLevel;
    const std::vector<std::size_t>& children = topLevel ? tree_.topLevel : tree_.children[parent];
    const std::string parentName = topLevel ? std::string() : items_[parent].name;
    int budget = kMaxComponentBytes;
    if (!topLevel) {
      budget = std::min(kMaxComponentBytes, kMaxPathBytes - static_cast<int>(parentName.size()));
      if (budget < kMinChildBudget && !children.empty())
        return errorf("Príliš hlboká cesta: %q. Vyberte menší zdrojový podpriečinok", parentName);
    }

    std::vector<std::string> portable(children.size());
    std::vector<bool> unchanged(children.size());
    for (std::size_t k = 0; k < children.size(); ++k) {
      const std::size_t child = children[k];
      const std::string_view onDisk = lastComponent(items_[child].original);
      portableComponentResult result = portableComponent(onDisk, topLevel, budget);
      unchanged[k] = result.Component == onDisk;
      portable[k] = std::move(result.Component);
      reasons_[child] = std::move(result.Reason);
    }
    // Names that need no change claim them first, so a changed name never pushes an unchanged one
    // aside; otherwise the plan order holds.
    std::vector<std::size_t> order;
    order.reserve(children.size());
    for (const bool first : {true, false})
      for (std::size_t k = 0; k < children.size(); ++k)
        if (unchanged[k] == first) order.push_back(k);

    std::unordered_set<std::string> taken;
    std::vector<std::size_t> named;
    named.reserve(children.size());
    for (const std::size_t k : order) {
      const std::size_t child = children[k];
      std::string component = portable[k];
      for (int number = 2; taken.contains(pathKey(component)); ++number) {
        component = collisionName(portable[k], number, budget);
        reasons_[child] = std::string(kReasonCollision);
      }
      taken.insert(pathKey(component));
      std::string name = topLevel ? std::move(component) : parentName + "/" + component;
      TRY(validatePath(name, false));
      items_[child].name = std::move(name);
      named.push_back(child);
    }
    return named;
  }

  std::vector<sourceItem>& items_;
  const itemTree& tree_;
  std::vector<std::string> reasons_;  // by item index; empty when the item's own name was kept
};

}  // namespace

Result<> planPortableNames(const Context& ctx, sourcePlan& plan) {
  const itemTree tree = TRY(buildTree(plan.items));
  portableNamer namer(plan.items, tree);
  TRY(namer.nameAll(ctx));

  plan.changes.clear();
  pathRegistry registry;
  for (const sourceItem& item : plan.items) TRY(registry.add(item.name, item.info.isDirectory()));

  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    const sourceItem& item = plan.items[i];
    if (item.name == item.original) continue;
    const std::string& reason = namer.reason(i);
    plan.changes.push_back(nameChange{
        .Source = pathOnDisk(item),
        .Original = item.original,
        .Archived = item.name,
        .Reason = reason.empty() ? std::string(kReasonParentChanged) : reason,
    });
  }
  return {};
}

Result<sourcePlan> preparePortableSources(const Context& ctx, const std::vector<std::string>& sources,
                                          const fs::path& outputFolder, const progressFunc& progress) {
  const fs::path output = TRY(canonicalDirectory(outputFolder));
  sourcePlan plan = TRY(scanSources(ctx, sources, pathText(output), progress));
  if (Result<> planned = planPortableNames(ctx, plan); !planned) {
    plan.close();
    return planned.error();
  }
  return plan;
}

}  // namespace custodex
