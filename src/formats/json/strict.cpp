/*
 * Checks the first JSON value and cuts it out of the data, then separately checks the rest, so
 * that callers can decode in between.
 */
#include "formats/json/strict.hpp"

#include "base/unicode.hpp"
#include "formats/json/scanner.hpp"
#include "formats/json/unique.hpp"

namespace custodex::json {

Result<std::string_view> firstValue(std::string_view data) {
  if (!unicode::validUtf8(data)) return Error("Metadáta nie sú platné UTF-8");
  TRY(uniqueJSON(data));
  std::size_t start = 0;
  while (start < data.size() && isSpace(data[start])) ++start;
  const std::size_t length = TRY(valueLength(data.substr(start)));
  return data.substr(start, length);
}

Result<> nothingAfter(std::string_view data, std::string_view value) {
  // The subtraction needs value to be a slice of data. For "{} x" end is 2, and the x fails.
  const std::size_t end = static_cast<std::size_t>(value.data() - data.data()) + value.size();
  for (std::size_t i = end; i < data.size(); ++i)
    if (!isSpace(data[i])) return Error("Nadbytočné údaje za JSON");
  return {};
}

}  // namespace custodex::json
