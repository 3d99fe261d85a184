#include "platform/permissions.hpp"

namespace custodex {

// Windows files carry no POSIX permissions: who may read them follows the rights of their folder.
Result<> setPermissions(const dirHandle&, const std::filesystem::path&, std::uint32_t) { return {}; }

}  // namespace custodex
