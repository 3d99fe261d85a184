// A screen that answers from a script instead of a window: flow and loop tests hand it to the code
// under test in place of platformScreen and then look at the requests it was shown.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/dialog_canceled.hpp"
#include "ui/screen.hpp"

namespace custodex::testing {

class scriptedScreen {
 public:
  // The next answers, in order; a screen asked for more than the script holds backs out.
  void answer(std::string text) { state_->answers.push_back(std::move(text)); }
  void fail(Error err) { state_->answers.push_back(std::move(err)); }

  const std::vector<screenRequest>& shown() const { return state_->shown; }

  // The screen function; copies share this script.
  screenFunc func() const {
    return [state = state_](const screenRequest& request) -> Result<std::string> {
      state->shown.push_back(request);
      if (state->answers.empty()) return errDialogCanceled;
      Result<std::string> next = std::move(state->answers.front());
      state->answers.pop_front();
      return next;
    };
  }

 private:
  struct script {
    std::deque<Result<std::string>> answers;
    std::vector<screenRequest> shown;
  };
  std::shared_ptr<script> state_ = std::make_shared<script>();
};

}  // namespace custodex::testing
