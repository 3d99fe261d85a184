/*
 * Enters every parent folder of a path and then the path itself under its pathKey, so that a clash
 * at any level shows up as a key already present.
 */
#include "names/path_registry.hpp"

#include "base/format.hpp"
#include "names/paths.hpp"

namespace custodex {

Result<> pathRegistry::add(std::string_view path, bool dir) {
  for (std::size_t end = 0;;) {
    end = path.find('/', end);
    const bool last = end == std::string_view::npos;
    const std::string_view prefix = last ? path : path.substr(0, end);
    const bool prefixIsDir = !last || dir;
    auto [it, inserted] = records_.try_emplace(pathKey(prefix));
    pathRecord& record = it->second;
    if (!inserted) {
      // A folder implied by "a/b" may still be added once as "a"; a second add of "a" finds
      // Explicit set and fails.
      if (record.Name != prefix || record.Dir != prefixIsDir || (last && record.Explicit))
        return errorf("Konflikt názvov %q a %q (duplicitná cesta alebo rozdiel iba vo veľkosti písmen)", record.Name,
                      prefix);
    }
    record.Name = std::string(prefix);
    record.Dir = prefixIsDir;
    record.Explicit = last || record.Explicit;
    if (last) return {};
    ++end;
  }
}

const pathRecord* pathRegistry::find(std::string_view path) const {
  const auto it = records_.find(pathKey(path));
  return it == records_.end() ? nullptr : &it->second;
}

}  // namespace custodex
