// Detects names that would collide when restored: the same path twice, two spellings that differ only
// in letter case, and a file standing where a folder is (or the reverse), including the folders that
// the registered paths imply. One registry serves one operation and one thread.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.hpp"

namespace custodex {

struct pathRecord {
  std::string Name;       // as first registered, in that registration's letter case
  bool Dir = false;       // a folder, added as one or implied as a parent
  bool Explicit = false;  // the path itself was added, not only implied; stays true once set
};

class pathRegistry {
 public:
  // Registers a path that already passed validatePath, and every parent folder it implies. dir says
  // whether the path itself is a folder. On a conflict the error
  // "Konflikt názvov %q a %q (duplicitná cesta alebo rozdiel iba vo veľkosti písmen)" names the
  // registered spelling first; the parents registered before the conflict stay, and the caller is
  // expected to give up the whole registry.
  Result<> add(std::string_view path, bool dir);

  // The record whose key equals the key of path; null when none.
  const pathRecord* find(std::string_view path) const;
  std::size_t size() const { return records_.size(); }

 private:
  std::unordered_map<std::string, pathRecord> records_;  // by pathKey
};

}  // namespace custodex
