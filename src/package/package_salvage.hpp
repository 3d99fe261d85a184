// Salvage of a package that no disc gives back whole: every file and chunk part whose bytes survive
// in a local copy of the package (or in one of two copies) is proven by the digest in the package's
// own record and written below the extraction folder at its stored path, as a whole read would have
// written it; everything else is named lost. Nothing is proven without a record: the record is taken
// from whichever copy holds it intact, or from a spare copy kept elsewhere, and only when it belongs
// to the expected archive and package.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "base/context.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "formats/age/scrypt_stanza.hpp"
#include "package/job_manifest.hpp"
#include "package/package_manifest.hpp"
#include "package/tar_salvage.hpp"
#include "platform/dir.hpp"

namespace custodex {

struct packageSalvageRequest {
  const dirHandle* Dir = nullptr;  // holds the copies; scratch room for a decrypted plaintext
  std::vector<mediumCopy> Copies;  // one or two copies of the same package, with holes
  bool Encrypted = false;
  std::string_view Passphrase;
  age::scryptMemo* Memo = nullptr;
  const jobManifest* Job = nullptr;
  const packageInfo* Listed = nullptr;    // size, digest, index of the package
  const dirHandle* ExtractTo = nullptr;   // proven files and chunk parts are written here at stored_path
  std::optional<Bytes> HeaderCopy;        // spare copy of an age file's first bytes (header + nonce)
  std::optional<std::string> RecordCopy;  // spare copy of the package's record (package.json text)
  progressFunc Progress;
};

struct packageSalvage {
  std::optional<packageManifest> Record;  // none: no copy of the record could be had, nothing proven
  std::vector<contentEntry> Proven;       // in record order, directories included; bytes at stored_path
  std::vector<contentEntry> Lost;         // files and chunk parts whose bytes could not be proven
};

// Proves and writes what survives of the package in the request's copies; the written files reach
// stable storage (one flush of the file system) before the result is returned. An encrypted package
// is first decrypted into a scratch file below Dir, which is removed when the salvage ends: Dir must
// lie where the restore's own plaintext may lie. Errors: a failure of the storage that holds the
// copies or receives the files, a cancellation, a passphrase that opens no copy of an encrypted
// package (wrapping errWrongPassword) and an encryption header that no copy holds whole
// (age::errDamagedHeader). A package without a record is no error: the result names no file proven.
Result<packageSalvage> salvagePackage(const Context& ctx, const packageSalvageRequest& request);

}  // namespace custodex
