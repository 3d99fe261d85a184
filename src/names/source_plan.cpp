#include "names/source_plan.hpp"

namespace custodex {

void sourcePlan::close() {
  for (const std::unique_ptr<dirHandle>& root : roots) {
    // The handles only ever looked folders up and opened files for reading: a failed close loses
    // nothing, so there is nothing to tell the user.
    if (root && root->isOpen()) (void)root->close();
  }
}

}  // namespace custodex
