// Planning a large selection: a million small files (the largest selection a plan is expected to
// handle quickly), and one large file cut into many parts at the smallest package limit. Planning
// measures every header and element once; its cost should grow linearly with the number of entries.
//
// Times are the process's user CPU time, so other work on the machine does not skew them.
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "base/context.hpp"
#include "names/source_plan.hpp"
#include "package/options.hpp"
#include "package/planning.hpp"

namespace {

using namespace custodex;

double userSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec) + static_cast<double>(usage.ru_utime.tv_usec) / 1e6;
}

sourceItem item(std::string name, bool folder, std::int64_t size) {
  sourceItem out;
  out.name = std::move(name);
  out.info.Type = folder ? fileType::directory : fileType::regular;
  out.info.Size = size;
  out.info.ModifiedSeconds = 1'900'000'000;
  return out;
}

// A tree of folders of 1,000 invoices each, with names long enough to need the ustar prefix.
sourcePlan manySmallFiles(std::size_t files) {
  sourcePlan plan;
  plan.items.reserve(files + files / 1'000 + 1);
  for (std::size_t i = 0; i < files; ++i) {
    const std::string folder = "Dokumenty/Účtovníctvo 2031/zväzok " + std::to_string(i / 1'000);
    if (i % 1'000 == 0) plan.items.push_back(item(folder, true, 0));
    plan.items.push_back(item(folder + "/faktúra-" + std::to_string(i) + ".pdf", false, 40'000 + (i % 7) * 977));
  }
  return plan;
}

void report(const char* what, const sourcePlan& plan, bool isPrivate, std::int64_t limit) {
  const double start = userSeconds();
  auto packages = planPackages(Context(), plan, isPrivate, limit);
  const double elapsed = userSeconds() - start;
  if (!packages) {
    std::printf("%s: %s\n", what, packages.error().message().c_str());
    return;
  }
  std::size_t entries = 0;
  for (const plannedPackage& p : *packages) entries += p.Entries.size();
  std::printf("%-44s %9zu entries %7zu packages %7.2f s %10.0f entries/s\n", what, entries, packages->size(), elapsed,
              static_cast<double>(entries) / elapsed);
}

}  // namespace

int main() {
  const sourcePlan small = manySmallFiles(1'000'000);
  report("1,000,000 files, STANDARD, default limit", small, false, 0);
  report("1,000,000 files, PRIVATE, default limit", small, true, 0);
  report("1,000,000 files, STANDARD, 100 MB limit", small, false, 100'000'000);

  sourcePlan large;
  large.items.push_back(item("Video/záznam.mkv", false, 8'000'000'000));
  report("8 GB file, STANDARD, smallest limit", large, false, kMinimumPackageLimit);
  return 0;
}
