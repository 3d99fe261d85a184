// Reading a package back: the file is opened, checked against the job manifest's listing when there
// is one, decrypted when it is encrypted, and its TAR stream is walked entry by entry until it is
// proven to be exactly what its own record `.custodex/package.json` says. Nothing in the package is
// trusted: names, types, sizes, reserved paths, bytes after the end and every member of the record
// are checked, so a damaged or foreign package is refused before any of it is used.
//
// Without an extraction folder the read only verifies (the creation job reads back every package it
// writes). With one, every folder, file and chunk part is written below it at its stored path, only
// through the confined handle, and read back before the record is handed over; after a failure the
// folder may hold part of the package and the caller removes it.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/context.hpp"
#include "base/io.hpp"
#include "base/progress.hpp"
#include "base/result.hpp"
#include "formats/age/scrypt_stanza.hpp"
#include "package/job_manifest.hpp"
#include "package/package_manifest.hpp"
#include "package/proven_digests.hpp"
#include "platform/dir.hpp"

namespace custodex {

// How the files written below an extraction folder reach stable storage.
enum class extractedFlush {
  eachFile,  // every file is flushed before it is closed
  byCaller,  // none is: the caller flushes the whole extraction at once before anything uses it
};

// What one read of a package file needs. Only Path (and Passphrase for an encrypted package) is
// required; every other member may stay empty.
struct packageReadRequest {
  std::filesystem::path Path;
  std::string_view Passphrase;
  // The job manifest: it decides whether the package is encrypted. Without one a path ending in
  // ".age" (in any letter case) marks an encrypted package.
  const jobManifest* Job = nullptr;
  // The package as the job manifest lists it: its size, digest and index are checked.
  const packageInfo* Listed = nullptr;
  // Where the package's folders, files and chunk parts are written; without it the read only verifies.
  const dirHandle* ExtractTo = nullptr;
  progressFunc Progress;
  // Remembers the key derived to write the package, which spares deriving it again.
  age::scryptMemo* Memo = nullptr;
  extractedFlush Flush = extractedFlush::eachFile;
  // With a listing: the package is read from its device, not from what the system still caches of
  // it, and its digest is remembered here once the whole package has been proven, for as long as the
  // file stays the same.
  provenDigests* Proven = nullptr;
};

// Reads the package file of the request. A passphrase that cannot open an encrypted package fails
// with an error that wraps errWrongPassword. With a listing and an extraction folder or proven, the
// file is read once for its digest and its stream together.
Result<packageManifest> readPackageFile(const Context& ctx, const packageReadRequest& request);

// Reads a package's plain TAR stream to its very end and returns its checked record.
Result<packageManifest> readPackage(const Context& ctx, Reader& stream, const dirHandle* extractTo,
                                    const progressFunc& progress = {}, extractedFlush flush = extractedFlush::eachFile);

}  // namespace custodex
