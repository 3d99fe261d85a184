/*
 * Turns the first input line into a secret, progress events into log lines and argument text into
 * checked counts. Copies of the progress callback share one last activity and one interrupt, so
 * they act as a single reporter. The callback keeps its stream by reference, so the stream must
 * outlive it.
 */
#include "batch/batch_support.hpp"

#include <charconv>
#include <istream>
#include <memory>
#include <ostream>
#include <utility>

#include "batch/test_interrupt.hpp"

namespace custodex::batch {

secretText readPasswordLine(std::istream& in) {
  std::string line;
  std::getline(in, line);
  // A line typed or written on Windows ends with CR LF; the CR is no part of the password.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return secretText(std::move(line));
}

Result<secretText> readUnlockPassword(std::istream& in) {
  secretText password = readPasswordLine(in);
  if (password.empty()) return Error("Zadajte heslo");
  return password;
}

progressFunc printProgress(std::ostream& out) {
  auto last = std::make_shared<std::string>();
  auto interrupt = std::make_shared<testInterrupt>(testInterrupt::fromEnvironment());
  return [&out, last, interrupt](const progressEvent& event) {
    if (event.Activity != *last) {
      *last = event.Activity;
      out << event.Activity << std::endl;
    }
    // Comes after the print, whose std::endl flushes, so the log already names the activity if
    // this call ends the process.
    interrupt->observe(event);
  };
}

void reportFailure(std::ostream& out, const Error& err) { out << err.message() << std::endl; }

std::optional<std::int64_t> parseCount(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use: "12x" leaves end short of the text and
  // is refused, while "-1" parses and fails the last test.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

}  // namespace custodex::batch
