// A streaming TAR reader, strict unless told otherwise: entries one by one, each header's checksum
// verified, pax "x" records merged into the entry that follows, and the end marker required. Every
// entry type is reported as what it is; refusing the ones a caller cannot use is the caller's
// decision.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/io.hpp"
#include "formats/tar/gnu_sparse.hpp"
#include "formats/tar/tar_header.hpp"

namespace custodex {

// How much of the archivers' history the reader takes.
enum class tarReadMode {
  // POSIX ustar with pax records, and GNU's "ustar  " headers: what our own packages are made of, so
  // that anything else is refused before it is used.
  strict,
  // Also what GNU tar and bsdtar read without complaint, for archives that other tools wrote: v7
  // headers, any ustar version, base-256 numbers, zero-padded pax numbers, GNU long names and link
  // targets ("L" and "K", merged into the entry that follows), sparse files in pax form and GNU's
  // "S" entries (served as the whole file, holes as zeros or passed over with skipHole, under their
  // real name and size) and a stream that ends without its end marker. Every special record is
  // bounded in size, so memory stays small whatever a header claims. A regular entry (v7 or
  // ustar) whose name ends in "/" is the folder old tars meant by it. In both modes a folder has no data.
  lenient,
};

// The stream ends before the archive does: inside a header, inside data, or without its end marker.
inline const Error errTarTruncated{"Neočakávaný koniec archívu TAR"};

struct tarEntry {
  tarHeader Header;      // name joined with its ustar prefix, pax path, size and mtime applied
  char Typeflag = 0;     // as stored in the header
  std::string LinkName;  // the target of a link entry
  // A file with holes: its size is the real one, which the archive need not hold (the holes are
  // not stored). See skipHole.
  bool Sparse = false;
};

// The reader itself is the Reader of the current entry's data: it returns 0 at the entry's end and
// never reads beyond it. `next` skips whatever the caller left unread, so entries may be ignored.
// The reader stops right after the end marker, so the caller can inspect what follows it. Strictly,
// numbers in base-256 form are refused: our archives and the tools' ustar and pax output never need
// them.
// After any failure every later call returns the same failure.
class tarReader final : public Reader {
 public:
  explicit tarReader(Reader& in, tarReadMode mode = tarReadMode::strict) : in_(in), mode_(mode) {}

  // The next entry, or none once the end marker has been read.
  Result<std::optional<tarEntry>> next();
  Result<std::size_t> read(MutableByteView buffer) override;
  // In a file with holes (a sparse entry), passes over the zeros from the current position up to
  // the next stored data or the file's end and returns how many they are, so that a writer can
  // leave a hole instead of writing them; read() would serve them as zeros. 0 wherever stored data
  // comes next, and always for other entries.
  Result<std::int64_t> skipHole();

 private:
  class storedData;

  Result<std::optional<tarEntry>> readEntry();
  Result<std::string> readSpecial(std::int64_t size);
  Result<> expandSparse(tarEntry& entry, const gnuSparseFile& file);
  Result<> expandOldGnuSparse(tarEntry& entry, ByteView header);
  Result<std::size_t> readData(MutableByteView buffer);
  Result<std::size_t> readStored(MutableByteView buffer);
  Result<std::size_t> readSparse(MutableByteView buffer);
  std::int64_t holeEnd();
  Result<> skip(std::int64_t count);
  template <class T>
  Result<T> remember(Result<T> result);

  Reader& in_;
  tarReadMode mode_;
  std::int64_t remaining_ = 0;  // data of the current entry as stored, not yet read
  std::int64_t padding_ = 0;    // zero bytes after it
  // A sparse entry: its data segments, the next one to serve, and where in the real file we are.
  std::optional<std::vector<sparseSegment>> sparse_;
  std::size_t segment_ = 0;
  std::int64_t position_ = 0;
  std::int64_t realSize_ = 0;
  bool ended_ = false;
  std::optional<Error> broken_;
  Bytes scratch_;  // for skipping, allocated on first use
};

}  // namespace custodex
