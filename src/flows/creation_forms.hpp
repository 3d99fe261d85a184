// The fixed forms of a creation, built apart from the flow that shows them so that the screen
// fixtures (tests/screen/requests) are made from the very requests a person meets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ui/screen.hpp"

namespace custodex {

// The first form: a new creation or the continuation of an unfinished one.
formContent creationStartForm();

// The selection so far (a source list even when empty), its measured size and the protection. Its
// primary "Pokračovať →" answers formAction::kCreate, so every screen keeps it disabled while
// nothing is selected.
formContent creationSourcesForm(const std::vector<std::string>& paths, std::int64_t bytes, std::string_view mode);

// The last look before the job: the volume, the sets and the folder the archive will be published as.
formContent creationSummaryForm(std::int64_t bytes, int sets, const std::filesystem::path& published);

// An interrupted job: its own text (the work folder and the cause) and the advice to finish it.
formContent unfinishedExplanationForm(std::string text);

}  // namespace custodex
