// pax extended header records: "LEN key=value\n", where LEN counts the whole record including its
// own digits.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace custodex {

struct paxRecord {
  std::string Key;
  std::string Value;
};

std::string formatPaxRecord(std::string_view key, std::string_view value);

// Parses the whole data of an extended header; any malformed record refuses all of it.
Result<std::vector<paxRecord>> parsePaxRecords(std::string_view data);

}  // namespace custodex
