#include "ui/progress_view.hpp"

#include <algorithm>

#include "base/format.hpp"

namespace custodex {
namespace {

constexpr double kMiB = 1048576.0;
// The bar never reaches 100 while work runs, so a full bar always means finished.
constexpr double kMaxRunningValue = 99.0;

}  // namespace

progressView renderProgress(const progressEvent& event) {
  progressView view;
  view.Text = event.Activity;
  if (event.Total > 0)
    view.Text +=
        sprintf(" — %.1f / %.1f MiB", static_cast<double>(event.Done) / kMiB, static_cast<double>(event.Total) / kMiB);
  if (!event.Path.empty()) view.Text += "\n" + event.Path;
  if (event.Total > 0) {
    const double value = kMaxRunningValue * static_cast<double>(event.Done) / static_cast<double>(event.Total);
    // Truncation toward zero, kept within the bar's range.
    view.Value = static_cast<int>(std::clamp(value, 0.0, kMaxRunningValue));
  }
  return view;
}

}  // namespace custodex
