// Helpers of the package reader tests: packages assembled entry by entry (headers from our TAR
// encoder, or raw blocks for what the encoder refuses to write), their records, scratch folders and
// cheap encryption.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/bytes.hpp"
#include "base/io.hpp"
#include "formats/age/age.hpp"
#include "formats/age/scrypt_stanza.hpp"
#include "formats/crypto/crypto.hpp"
#include "formats/json/record.hpp"
#include "formats/tar/pax.hpp"
#include "formats/tar/tar_encode.hpp"
#include "formats/tar/tar_header.hpp"
#include "package/package_manifest.hpp"
#include "platform/temp.hpp"
#include "testing/digest.hpp"
#include "testing/files.hpp"
#include "testing/outcome.hpp"
#include "testing/scratch.hpp"

namespace custodex::readertest {

namespace fs = std::filesystem;

using custodex::testing::contentOf;
using custodex::testing::digestOf;
using custodex::testing::outcomeText;
using custodex::testing::readFile;
using custodex::testing::scratch;
using custodex::testing::writeFile;

inline constexpr std::string_view kArchiveID = "00112233445566778899aabbccddeeff";
inline constexpr std::string_view kPassphrase = "Správne heslo k balíkom";
inline constexpr std::string_view kRecordName = ".custodex/package.json";

// One TAR entry as it will stand in the stream: its header bytes and its data. The data is written
// as given and padded to 512, whatever size the header claims.
struct tarItem {
  std::string Header;
  std::string Data;
};

inline tarItem encodedItem(const tarHeader& header, std::string data) {
  auto bytes = encodeTarHeader(header);
  if (!bytes) throw std::runtime_error(bytes.error().message());
  return {std::string(asText(*bytes)), std::move(data)};
}

inline tarItem fileItem(const std::string& name, std::string data) {
  const tarHeader header{.Name = name,
                         .Size = static_cast<std::int64_t>(data.size()),
                         .Mode = 0600,
                         .ModTime = 1'700'000'000,
                         .Type = tarEntryType::regular};
  return encodedItem(header, std::move(data));
}

inline tarItem dirItem(const std::string& name) {
  return encodedItem({.Name = name, .Size = 0, .Mode = 0700, .ModTime = 1'700'000'000, .Type = tarEntryType::directory},
                     {});
}

// A ustar block written by hand, for entries our encoder refuses: links, global headers, names
// that leave the folder, folders with data, sizes beyond the limits.
inline std::string rawHeader(std::string_view name, char typeflag, std::int64_t size, std::string_view linkName = {}) {
  if (name.size() > 100 || linkName.size() > 100) throw std::invalid_argument("raw header name too long");
  std::string block(kTarBlockSize, '\0');
  auto put = [&](std::size_t offset, std::string_view text) { block.replace(offset, text.size(), text); };
  char number[16];
  put(0, name);
  put(100, "0000600");
  put(108, "0000000");
  put(116, "0000000");
  std::snprintf(number, sizeof number, "%011llo", static_cast<unsigned long long>(size));
  put(124, number);
  put(136, "14524770400");
  block[156] = typeflag;
  put(157, linkName);
  put(257, std::string_view("ustar\0"
                            "00",
                            8));
  put(329, "0000000");
  put(337, "0000000");
  put(148, "        ");
  std::snprintf(number, sizeof number, "%06llo", static_cast<unsigned long long>(tarChecksum(asBytes(block))));
  put(148, number);
  block[154] = '\0';
  block[155] = ' ';
  return block;
}

inline tarItem rawItem(std::string_view name, char typeflag, std::string data, std::string_view linkName = {}) {
  std::string header = rawHeader(name, typeflag, static_cast<std::int64_t>(data.size()), linkName);
  return {std::move(header), std::move(data)};
}

// An entry whose header declares `declared` bytes, whatever data follows it.
inline tarItem sizedItem(std::string_view name, char typeflag, std::int64_t declared, std::string data) {
  return {rawHeader(name, typeflag, declared), std::move(data)};
}

// A pax extended header: its records apply to the entry that follows it, which must be a raw one
// (the encoder writes its own pax header for names that are not ASCII).
inline tarItem paxItem(const std::vector<std::pair<std::string, std::string>>& records) {
  std::string data;
  for (const auto& [key, value] : records) data += formatPaxRecord(key, value);
  return rawItem("PaxHeaders/entry", 'x', std::move(data));
}

inline std::string tarStream(const std::vector<tarItem>& items) {
  std::string out;
  for (const tarItem& item : items) {
    out += item.Header;
    out += item.Data;
    out.append((kTarBlockSize - item.Data.size() % kTarBlockSize) % kTarBlockSize, '\0');
  }
  out.append(2 * kTarBlockSize, '\0');
  return out;
}

inline packageManifest emptyRecord() {
  return {.Schema = std::string(kPackageSchema),
          .FormatVersion = kPackageFormatVersion,
          .ArchiveID = std::string(kArchiveID),
          .PackageIndex = 2,
          .PackageCount = 3,
          .Encryption = std::string(encryptionName(false)),
          .Entries = {}};
}

inline contentEntry fileElement(const std::string& name, std::string_view data) {
  return {.Kind = std::string(kEntryFile),
          .StoredPath = name,
          .Path = name,
          .SizeBytes = static_cast<std::int64_t>(data.size()),
          .Sha256 = digestOf(data)};
}

inline contentEntry dirElement(const std::string& name) {
  return {.Kind = std::string(kEntryDirectory), .StoredPath = name, .Path = name};
}

// Part `part` of a file split into `parts` parts of partSize bytes (the last one may be shorter).
struct chunkSpec {
  std::string Path = "Video/film.mp4";
  std::string FileID = "0000000000000003";
  std::int64_t Part = 2;
  std::int64_t Parts = 3;
  std::int64_t PartSize = 1000;
  std::int64_t FileSize = 2500;
};

inline std::string chunkName(const chunkSpec& c) {
  char part[16];
  std::snprintf(part, sizeof part, "%09lld", static_cast<long long>(c.Part));
  return ".custodex/chunks/" + c.FileID + "/" + part + ".part";
}

// A package under construction: content entries with the record that describes them, which tests
// change before the stream is assembled.
struct testPackage {
  std::vector<tarItem> Items;
  packageManifest Record = emptyRecord();
  std::optional<tarItem> RecordItem;  // replaces the encoded record
  bool WithRecord = true;
  std::vector<tarItem> AfterRecord;
  std::string Trailer;  // bytes after the end marker
  std::size_t Cut = 0;  // bytes cut off the end of the stream

  void addFile(const std::string& name, const std::string& data) {
    Items.push_back(fileItem(name, data));
    Record.Entries.push_back(fileElement(name, data));
  }
  void addDir(const std::string& name) {
    Items.push_back(dirItem(name));
    Record.Entries.push_back(dirElement(name));
  }
  void addChunk(const chunkSpec& c, const std::string& wholeFile) {
    const std::int64_t offset = (c.Part - 1) * c.PartSize;
    const std::string data = wholeFile.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(c.PartSize));
    Items.push_back(fileItem(chunkName(c), data));
    Record.Entries.push_back({.Kind = std::string(kEntryChunk),
                              .StoredPath = chunkName(c),
                              .Path = c.Path,
                              .SizeBytes = static_cast<std::int64_t>(data.size()),
                              .Sha256 = digestOf(data),
                              .FileID = c.FileID,
                              .Offset = offset,
                              .Part = c.Part,
                              .Parts = c.Parts,
                              .FileSize = c.FileSize,
                              .FileSha256 = digestOf(wholeFile)});
  }
  contentEntry& element(std::string_view storedPath) {
    for (contentEntry& e : Record.Entries)
      if (e.StoredPath == storedPath) return e;
    throw std::invalid_argument("no element " + std::string(storedPath));
  }

  std::string tar() const {
    std::vector<tarItem> items = Items;
    if (WithRecord) items.push_back(RecordItem ? *RecordItem : fileItem(std::string(kRecordName), compactJSON(Record)));
    items.insert(items.end(), AfterRecord.begin(), AfterRecord.end());
    const std::string stream = tarStream(items) + Trailer;
    return stream.substr(0, stream.size() - Cut);
  }
  // Moves the chunk part (the last content entry) to another TAR name, in the stream and the record.
  void moveChunk(const std::string& name) {
    Items.back() = fileItem(name, Items.back().Data);
    Record.Entries.back().StoredPath = name;
  }
};

inline const std::string& filmContent() {
  static const std::string film = contentOf(2500, 7);
  return film;
}

// A folder, two files (one of them a few blocks long, one empty) and the middle part of a split file.
inline testPackage samplePackage() {
  testPackage p;
  p.addDir("Účty 2031");
  p.addFile("Účty 2031/faktúra č. 1.txt", contentOf(3 * 512 + 17, 1));
  p.addFile("a.txt", "prvý súbor\n");
  p.addFile("b.txt", contentOf(700, 2));
  p.addFile("prázdny", "");
  p.addChunk(chunkSpec{}, filmContent());
  return p;
}

// age with a cheap work factor, so that encrypted packages cost milliseconds; readers accept every
// work factor up to their maximum.
inline std::string encryptCheaply(std::string_view plain, std::string_view passphrase) {
  age::fileKey key{};
  if (!crypto::randomBytes(key)) throw std::runtime_error("random");
  auto stanza = age::scryptStanza(key, passphrase, 10);
  if (!stanza) throw std::runtime_error(stanza.error().message());
  MemoryWriter out;
  auto enc = age::encryptor::openWithStanzas(out, key, std::span(&*stanza, 1));
  if (!enc) throw std::runtime_error(enc.error().message());
  if (!enc->write(asBytes(plain)) || !enc->close()) throw std::runtime_error("encrypt");
  return std::string(asText(out.data));
}

}  // namespace custodex::readertest
