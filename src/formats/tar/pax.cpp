#include "formats/tar/pax.hpp"

#include <cstdint>

#include "base/format.hpp"

namespace custodex {

std::string formatPaxRecord(std::string_view key, std::string_view value) {
  // The length includes its own digits, so adding a digit can make it one longer still.
  const std::size_t body = key.size() + value.size() + 3;  // space, "=", line feed
  std::size_t length = body + std::to_string(body).size();
  if (std::to_string(length).size() + body != length) length = body + std::to_string(length).size();
  std::string record = std::to_string(length);
  record += ' ';
  record += key;
  record += '=';
  record += value;
  record += '\n';
  return record;
}

namespace {

Error paxError(std::string_view detail) { return errorf("Poškodená rozšírená hlavička pax: %s", detail); }

// The leading length of a record: decimal digits ended by a space; none when malformed.
Result<std::size_t> recordLength(std::string_view data) {
  std::size_t pos = 0;
  std::uint64_t length = 0;
  while (pos < data.size() && data[pos] >= '0' && data[pos] <= '9') {
    length = length * 10 + static_cast<std::uint64_t>(data[pos] - '0');
    if (length > data.size()) return paxError("chybná dĺžka záznamu");
    ++pos;
  }
  if (pos == 0 || pos == data.size() || data[pos] != ' ') return paxError("dĺžka záznamu nie je desiatkové číslo");
  // The shortest record is "5 k=\n"; the space must lie inside the record.
  if (length < pos + 4) return paxError("chybná dĺžka záznamu");
  return static_cast<std::size_t>(length);
}

}  // namespace

Result<std::vector<paxRecord>> parsePaxRecords(std::string_view data) {
  std::vector<paxRecord> records;
  while (!data.empty()) {
    const std::size_t length = TRY(recordLength(data));
    const std::string_view record = data.substr(0, length);
    if (record.back() != '\n') return paxError("dĺžka záznamu nesúhlasí s jeho obsahom");
    const std::string_view body = record.substr(record.find(' ') + 1, length - record.find(' ') - 2);
    const std::size_t eq = body.find('=');
    if (eq == std::string_view::npos) return paxError("záznamu chýba znak \"=\"");
    if (eq == 0) return paxError("záznam nemá kľúč");
    records.push_back({std::string(body.substr(0, eq)), std::string(body.substr(eq + 1))});
    data.remove_prefix(length);
  }
  return records;
}

}  // namespace custodex
