/*
 * Reads the interruption settings from the environment once, then watches progress events for the
 * chosen moment. An unset or empty activity leaves the action at none, and observe() then returns
 * at once. Otherwise each start of the activity is counted until the wanted one triggers the
 * action.
 */
#include "batch/test_interrupt.hpp"

#include <cstdlib>
#include <string_view>

#include "batch/batch_support.hpp"
#include "platform/abrupt_end.hpp"

namespace custodex::batch {
namespace {

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

}  // namespace

testInterrupt testInterrupt::fromEnvironment() {
  testInterrupt hook;
  hook.activity_ = environment("CUSTODEX_BATCH_TEST_INTERRUPT_AT");
  if (hook.activity_.empty()) return hook;
  // Zero or text that is no number keeps the default of 1.
  if (auto count = parseCount(environment("CUSTODEX_BATCH_TEST_INTERRUPT_COUNT")); count && *count > 0)
    hook.count_ = *count;
  const std::string how = environment("CUSTODEX_BATCH_TEST_INTERRUPT");
  constexpr std::string_view kWriting = "kill-writing:";
  // Stays in force for an unknown word and for "kill-writing:" without a valid number.
  hook.action_ = action::kill;
  if (how == "stop") {
    hook.action_ = action::stop;
  } else if (how.starts_with(kWriting)) {
    if (auto limit = parseCount(std::string_view(how).substr(kWriting.size()))) {
      hook.action_ = action::killWriting;
      hook.writeLimit_ = *limit;
    }
  }
  return hook;
}

void testInterrupt::observe(const progressEvent& event) {
  if (action_ == action::none) return;
  const bool begins = event.Activity != previous_;
  previous_ = event.Activity;
  // Only a change of activity counts as a start: with count 2, the reports A, A, B, A act on the
  // fourth. The test for equality lets the action fire once.
  if (!begins || event.Activity != activity_ || ++seen_ != count_) return;
  switch (action_) {
    case action::kill:
      killOwnProcess();
      break;
    case action::stop:
      stopOwnProcess();
      break;
    case action::killWriting:
      killOwnProcessOnWritesBeyond(writeLimit_);
      break;
    case action::none:
      break;
  }
}

}  // namespace custodex::batch
