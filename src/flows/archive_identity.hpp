// What tells a person which archive they are about to restore: the manifest.json file name says
// nothing, so the restore names the archive by its label and shows when it was made, how large it
// is and on how many discs and sets it was prepared.
#pragma once

#include <cstdint>
#include <string>

#include "package/job_manifest.hpp"

namespace custodex {

struct archiveIdentity {
  // The label the archive was published under ("CUSTODEX_" + label); an archive made before
  // manifests carried it is named by its identifier, as its discs' README.txt names it.
  std::string Label;
  // "Vytvorený: … · Veľkosť: …\nSúbory: … · Balíky: … · Disky v sade: … · Sady: …"; without the
  // sets ("Disky: …") when no medium.json of the archive tells them.
  std::string Details;
};

// The number of sets that the medium.json beside the manifest (a disc) or in the folder of disc 1
// below it (the prepared output folder) records for this archive; 0 when neither tells.
std::int64_t preparedSets(const loadedJob& job);

archiveIdentity identifyArchive(const loadedJob& job);

}  // namespace custodex
