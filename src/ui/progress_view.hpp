// What the progress dialog shows for one report: its text and its bar.
#pragma once

#include <string>

#include "base/progress.hpp"

namespace custodex {

struct progressView {
  std::string Text;  // the activity, " — done / total MiB" when the total is known, the path below
  int Value = 0;     // 0 to 99; only a finished operation fills the bar to 100
};

progressView renderProgress(const progressEvent& event);

}  // namespace custodex
