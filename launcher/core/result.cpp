/*
 * Builds the launcher's message for a failed system call from operation, path and errno value.
 */
#include "core/result.hpp"

#include <cstring>

namespace custodex::launcher {

Error systemFailure(std::string_view op, std::string_view path, int code) {
  std::string text = std::strerror(code);
  // "File exists" becomes "file exists"; two leading capitals, as in an acronym, stay.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' && !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  std::string message(op);
  if (!path.empty()) message.append(" ").append(path);
  message.append(": ").append(text);
  return failure(std::move(message));
}

}  // namespace custodex::launcher
