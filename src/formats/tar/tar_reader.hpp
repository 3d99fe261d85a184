// A strict streaming TAR reader: entries one by one, each header's checksum verified, pax "x"
// records merged into the entry that follows, and the end marker required. Every entry type is
// reported as what it is; refusing the ones a caller cannot use is the caller's decision.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/io.hpp"
#include "formats/tar/tar_header.hpp"

namespace custodex {

// The stream ends before the archive does: inside a header, inside data, or without its end marker.
inline const Error errTarTruncated{"Neočakávaný koniec archívu TAR"};

struct tarEntry {
  tarHeader Header;       // name joined with its ustar prefix, pax path, size and mtime applied
  char Typeflag = 0;      // as stored in the header
  std::string LinkName;   // the target of a link entry
};

// The reader itself is the Reader of the current entry's data: it returns 0 at the entry's end and
// never reads beyond it. `next` skips whatever the caller left unread, so entries may be ignored.
// The reader stops right after the end marker, so the caller can inspect what follows it. Numbers
// in base-256 form are refused: our archives and the tools' ustar and pax output never need them.
// After any failure every later call returns the same failure.
class tarReader final : public Reader {
 public:
  explicit tarReader(Reader& in) : in_(in) {}

  // The next entry, or none once the end marker has been read.
  Result<std::optional<tarEntry>> next();
  Result<std::size_t> read(MutableByteView buffer) override;

 private:
  Result<std::optional<tarEntry>> readEntry();
  Result<std::size_t> readData(MutableByteView buffer);
  Result<> skip(std::int64_t count);
  template <class T>
  Result<T> remember(Result<T> result);

  Reader& in_;
  std::int64_t remaining_ = 0;  // data of the current entry not yet read
  std::int64_t padding_ = 0;    // zero bytes after it
  bool ended_ = false;
  std::optional<Error> broken_;
  Bytes scratch_;  // for skipping, allocated on first use
};

}  // namespace custodex
