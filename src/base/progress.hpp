// Progress reports of long operations. Operations call the report callback as often as they like;
// the rate limit in front of the dialog decides what is shown.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace custodex {

struct progressEvent {
  std::string Activity;    // what is being done, in Slovak ("Overujem balík")
  std::string Path;        // the file or item being worked on; empty when none
  std::int64_t Done = 0;   // bytes done so far
  std::int64_t Total = 0;  // total bytes; 0 or less when unknown
};

// May be empty: an operation given an empty callback reports nothing.
using progressFunc = std::function<void(const progressEvent&)>;

// Reports through report when it is set.
inline void reportProgress(const progressFunc& report, const progressEvent& event) {
  if (report) report(event);
}

}  // namespace custodex
