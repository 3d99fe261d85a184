// The tree and recorder of the walk tests: the cases that hold on both systems (walk_test.cpp) and
// the links and refused folders of Linux (walk_linux_test.cpp).
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/paths.hpp"
#include "platform/scratch.hpp"
#include "platform/walk.hpp"

namespace custodex::testing {

namespace fs = std::filesystem;

struct visit {
  std::string Path;
  std::optional<fileType> Type;
  bool Failed = false;
  bool operator==(const visit&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const visit& v) {
  return out << v.Path << (v.Type ? " type " + std::to_string(static_cast<int>(*v.Type)) : " no info")
             << (v.Failed ? " failed" : "");
}

// Records every call; `decide` may end the walk or skip a folder.
struct recorder {
  std::vector<visit> seen;
  std::function<Result<walkStep>(const walkEntry&)> decide = [](const walkEntry&) -> Result<walkStep> {
    return walkStep::proceed;
  };

  walkVisitor visitor() {
    return [this](const walkEntry& e, const std::optional<Error>& err) -> Result<walkStep> {
      seen.push_back({e.Path, e.Info ? std::optional(e.Info->Type) : std::nullopt, err.has_value()});
      if (err) return walkStep::proceed;
      return decide(e);
    };
  }
};

constexpr auto kFile = fileType::regular;
constexpr auto kDir = fileType::directory;
constexpr auto kLink = fileType::symlink;

class walkTest : public scratchTest {
 protected:
  // tree/A.txt, tree/a/{y/, z.txt}, tree/b.txt, tree/c/x.txt, and outside/o.txt beside the tree
  void SetUp() override {
    scratchTest::SetUp();
    tree_ = root() / "tree";
    fs::create_directories(tree_ / "a" / "y");
    fs::create_directories(tree_ / "c");
    fs::create_directories(root() / "outside");
    writeText(tree_ / "A.txt", "A");
    writeText(tree_ / "a" / "z.txt", "zz");
    writeText(tree_ / "b.txt", "bbb");
    writeText(tree_ / "c" / "x.txt", "");
    writeText(root() / "outside" / "o.txt", "o");
    dir_ = *openDir(tree_);
  }
  fs::path tree_;
  dirHandle dir_;
};

}  // namespace custodex::testing
