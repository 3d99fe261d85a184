// The package reader on package files: the checks against the job manifest and its listing,
// encryption, extraction through a confined folder, and packages written by our own writer (named
// pipes and links made by the test: package_reader_file_linux_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>

#include "names/source_scan.hpp"
#include "package/package_file_testkit.hpp"
#include "package/package_reader.hpp"
#include "package/package_writer.hpp"
#include "package/planning.hpp"
#include "package/reader_testkit.hpp"
#include "package/split_hash.hpp"
#include "platform/dir.hpp"
#include "platform/paths.hpp"
#include "testing/modes.hpp"

namespace custodex {
namespace {

using namespace readertest;

// A folder and a file of 4,000,000,001 bytes get the same refusal about type or size, while a path
// with nothing behind it fails differently. The test's direct std::filesystem calls go through
// diskPath; the reader is handed the plain path.
TEST_F(packageFileTest, RefusesWhatIsNoPackageFile) {
  const fs::path folder = dir_.path() / "archive-000000001.tar";
  fs::create_directory(testing::diskPath(folder));
  // A sparse file claims the size without taking the space.
  const fs::path huge = dir_.path() / "archive-000000003.tar";
  // resize_file needs an existing file, so an empty one is written before it is grown.
  write("", huge.filename().string());
  fs::resize_file(testing::diskPath(huge), 4'000'000'001);

  for (const fs::path& path : {folder, huge}) {
    const Result<packageManifest> record = readPackageFile(Context(), {.Path = path});
    ASSERT_FALSE(record) << path;
    EXPECT_EQ(record.error().message(), "Neplatný typ alebo veľkosť balíka") << path;
  }
  // isNotExist must still recognise this error, so the reader may not cover it with its message
  // about type or size.
  const Result<packageManifest> missing = readPackageFile(Context(), {.Path = dir_.path() / u8"chýba.tar"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(isNotExist(missing.error())) << missing.error().message();
}

// One package is read with a fitting job manifest and listing, then once for each case with a
// single field changed. The first read has to succeed, or the refusals after it would prove
// nothing about the changed field.
TEST_F(packageFileTest, ChecksThePackageAgainstTheJobManifest) {
  const testPackage sample = samplePackage();
  const fs::path file = write(sample.tar(), "archive-000000002.tar");
  // The listing is made from the file on disk, so the package has to be written first.
  const packageInfo listed = listingOf(file, 2);
  const jobManifest job = jobFor(false);

  const Result<packageManifest> record = readPackageFile(Context(), {.Path = file, .Job = &job, .Listed = &listed});
  ASSERT_TRUE(record) << record.error().message();
  EXPECT_EQ(*record, sample.Record);

  // Change receives both structures, and a case leaves the one it does not touch unnamed.
  struct listingCase {
    std::string Name;
    std::function<void(packageInfo&, jobManifest&)> Change;
    std::string Message;
  };
  // The size case keeps the right digest and the digest case the right size, so each message
  // belongs to its own comparison. Archive id and package count both decide whether the package
  // belongs to the job, so they share one message.
  const std::vector<listingCase> cases = {
      {"size", [](packageInfo& l, jobManifest&) { l.SizeBytes += 512; }, "Veľkosť balíka nesúhlasí s manifestom"},
      {"digest", [](packageInfo& l, jobManifest&) { l.Sha256 = digestOf("iný balík"); },
       "SHA-256 nesúhlasí: balík je poškodený alebo nepatrí k tomuto manifestu"},
      {"archive id", [](packageInfo&, jobManifest& j) { j.ArchiveID = "ffeeddccbbaa99887766554433221100"; },
       "Balík patrí k inému archívu"},
      {"package count", [](packageInfo&, jobManifest& j) { j.PackageCount = 4; }, "Balík patrí k inému archívu"},
      {"index", [](packageInfo& l, jobManifest&) { l.Index = 3; }, "Poradie balíka nesúhlasí s manifestom"},
  };
  for (const listingCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Fresh copies keep one case's change from reaching the next; the originals stay as the first
    // read accepted them.
    packageInfo changedListing = listed;
    jobManifest changedJob = job;
    c.Change(changedListing, changedJob);
    const Result<packageManifest> refused =
        readPackageFile(Context(), {.Path = file, .Job = &changedJob, .Listed = &changedListing});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), c.Message);
  }
}

// With a listing given, the reader goes over the whole file first and only then reads the entries.
// The events must therefore form two unbroken runs, told apart by their activity text.
TEST_F(packageFileTest, ReportsTheFileCheckBeforeTheEntries) {
  const fs::path file = write(samplePackage().tar(), "archive-000000002.tar");
  const packageInfo listed = listingOf(file, 2);
  std::vector<progressEvent> events;
  const Result<packageManifest> record = readPackageFile(
      Context(), {.Path = file, .Listed = &listed, .Progress = [&](const progressEvent& e) { events.push_back(e); }});
  ASSERT_TRUE(record) << record.error().message();
  ASSERT_FALSE(events.empty());
  // Counts the leading run of file check events. They carry no entry path, and their total is the
  // size of the package file, not of an entry.
  std::size_t checks = 0;
  while (checks < events.size() && events[checks].Activity == "Overujem balík") {
    EXPECT_EQ(events[checks].Path, "");
    EXPECT_EQ(events[checks].Total, listed.SizeBytes);
    ++checks;
  }
  // This must stop the test when the run is empty: with checks at 0, the index checks - 1 below
  // would wrap around to the largest size_t.
  ASSERT_GT(checks, 0u);
  EXPECT_EQ(events[checks - 1].Done, listed.SizeBytes);
  // No file check event may turn up once the entries have begun, and the last line makes sure that
  // at least one entry event followed.
  for (std::size_t i = checks; i < events.size(); ++i) EXPECT_EQ(events[i].Activity, "Čítam a overujem údaje");
  EXPECT_LT(checks, events.size());
}

// Encrypted packages; the work factor is kept low here, so each decryption costs milliseconds.
class encryptedPackageTest : public packageFileTest {
 protected:
  // Only the record inside the package says that it is encrypted; the bytes from tar() are still
  // plain until a test passes them to encryptCheaply. That lets a test pair either record with
  // either kind of file.
  static testPackage privateSample() {
    testPackage p = samplePackage();
    p.Record.Encryption = std::string(encryptionName(true));
    return p;
  }
};

// Without a job manifest the file name decides: the .tar.age ending means encrypted, in capitals
// too. With one, the name does not matter, so even a .bin file is decrypted.
TEST_F(encryptedPackageTest, DecryptsByTheJobOrByTheFileName) {
  const testPackage p = privateSample();
  const std::string encrypted = encryptCheaply(p.tar(), kPassphrase);
  const jobManifest job = jobFor(true);

  const fs::path named = write(encrypted, "archive-000000002.tar.age");
  // Where the file system ignores letter case, this lands on the file written just before. Both
  // hold the same bytes, so the test does not depend on it.
  const fs::path capitals = write(encrypted, "ARCHIVE-000000002.TAR.AGE");
  const fs::path renamed = write(encrypted, "archive-000000002.bin");
  struct readCase {
    fs::path File;
    const jobManifest* Job;
  };
  for (const readCase& c : {readCase{named, nullptr}, readCase{capitals, nullptr}, readCase{renamed, &job}}) {
    // The listing is made anew for each file, from the encrypted file as it lies on the disk.
    const packageInfo listed = listingOf(c.File, 2);
    const Result<packageManifest> record =
        readPackageFile(Context(), {.Path = c.File, .Passphrase = kPassphrase, .Job = c.Job, .Listed = &listed});
    ASSERT_TRUE(record) << c.File << ": " << record.error().message();
    EXPECT_EQ(*record, p.Record);
  }
}

// A caller has to recognise a wrong passphrase by errWrongPassword, even though the returned error
// wraps it and adds the cause after a colon.
TEST_F(encryptedPackageTest, WrongPassphraseIsRecognisable) {
  const fs::path file = write(encryptCheaply(privateSample().tar(), kPassphrase), "archive-000000002.tar.age");
  const Result<packageManifest> record = readPackageFile(Context(), {.Path = file, .Passphrase = "Nesprávne heslo"});
  ASSERT_FALSE(record);
  EXPECT_TRUE(is(record.error(), errWrongPassword));
  const std::string prefix = errWrongPassword.message() + ": ";
  EXPECT_TRUE(record.error().message().starts_with(prefix)) << record.error().message();
  // Something must follow the prefix, so that the underlying cause is not lost from the message.
  EXPECT_GT(record.error().message().size(), prefix.size());
  EXPECT_EQ(errWrongPassword.message(),
            "Zadané heslo nie je správne alebo archív nie je možné dešifrovať. Ani spoločnosť NORVEX, s.r.o., ani "
            "program CUSTODEX neuchovávajú vaše heslo a nedokážu ho obnoviť. Bez správneho hesla nie je možné "
            "dešifrovať údaje");

  // With no passphrase given the reader fails with another message, because an empty passphrase is
  // refused as such and not tried on the file.
  const Result<packageManifest> empty = readPackageFile(Context(), {.Path = file});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "passphrase can't be empty");
}

// When a job manifest is given, its encryption overrides the file name in both directions. Each
// half of the test pairs a file with a job that says the opposite.
TEST_F(encryptedPackageTest, TheJobManifestDecidesHowAFileIsRead) {
  const testPackage p = privateSample();
  const fs::path encrypted = write(encryptCheaply(p.tar(), kPassphrase), "archive-000000002.tar.age");
  const jobManifest plainJob = jobFor(false);
  // The name ends in .age, but the job says plain, so the encrypted bytes go straight to the TAR
  // reader and fail at the header. Nothing was decrypted, hence the error must not be
  // errWrongPassword.
  const Result<packageManifest> asTar =
      readPackageFile(Context(), {.Path = encrypted, .Passphrase = kPassphrase, .Job = &plainJob});
  ASSERT_FALSE(asTar);
  EXPECT_FALSE(is(asTar.error(), errWrongPassword));
  EXPECT_TRUE(asTar.error().message().starts_with("Poškodená hlavička TAR")) << asTar.error().message();

  // A plain package where the job expects an encrypted one is no age file.
  const fs::path plain = write(samplePackage().tar(), "archive-000000002.tar");
  const jobManifest privateJob = jobFor(true);
  const Result<packageManifest> asAge =
      readPackageFile(Context(), {.Path = plain, .Passphrase = kPassphrase, .Job = &privateJob});
  ASSERT_FALSE(asAge);
  // errWrongPassword covers this as well, since its text speaks of a wrong passphrase or an
  // archive that cannot be decrypted.
  EXPECT_TRUE(is(asAge.error(), errWrongPassword)) << asAge.error().message();
}

// Here the file is read in the right way, as its name says, but the record inside claims the
// opposite: an encrypted file whose record says it is not, and a plain file whose record says it
// is. Both must fail, although the passphrase is right.
TEST_F(encryptedPackageTest, TheRecordMustAgreeWithTheEncryption) {
  const fs::path encryptedNone = write(encryptCheaply(samplePackage().tar(), kPassphrase), "archive-000000002.tar.age");
  const fs::path plainPrivate = write(privateSample().tar(), "archive-000000002.tar");
  for (const fs::path& file : {encryptedNone, plainPrivate}) {
    const Result<packageManifest> record = readPackageFile(Context(), {.Path = file, .Passphrase = kPassphrase});
    ASSERT_FALSE(record) << file;
    EXPECT_EQ(record.error().message(), "Vnútorný manifest nesúhlasí so šifrovaním") << file;
  }
}

// Damage inside the payload is a read failure, never a wrong passphrase; damage in the last chunk
// shows only when the stream is read to its very end.
TEST_F(encryptedPackageTest, DamagedPayloadIsAReadFailure) {
  const std::string encrypted = encryptCheaply(privateSample().tar(), kPassphrase);
  // Position 1 from the end is the last byte of the final chunk's 16-byte authentication tag, 17
  // is the last encrypted byte before that tag, and the half lies in the middle of the file. Each
  // round damages a fresh copy, so the flips do not add up.
  for (const std::size_t fromEnd : {std::size_t{1}, std::size_t{17}, encrypted.size() / 2}) {
    std::string damaged = encrypted;
    damaged[damaged.size() - fromEnd] ^= 0x40;
    const fs::path file = write(damaged, "archive-000000002.tar.age");
    const Result<packageManifest> record = readPackageFile(Context(), {.Path = file, .Passphrase = kPassphrase});
    ASSERT_FALSE(record) << fromEnd;
    EXPECT_FALSE(is(record.error(), errWrongPassword)) << record.error().message();
  }
  // A plaintext that ends with zeros after the end marker has its last chunk authenticated too.
  testPackage padded = privateSample();
  // An age chunk holds 64 KiB of plaintext, so with 200,000 zeros at the end the last chunk
  // contains nothing but trailing zeros. A reader that stopped at the TAR end marker would never
  // reach the damage below.
  padded.Trailer = std::string(200'000, '\0');
  std::string damaged = encryptCheaply(padded.tar(), kPassphrase);
  damaged.back() ^= 0x01;
  const fs::path file = write(damaged, "archive-000000002.tar.age");
  const Result<packageManifest> record = readPackageFile(Context(), {.Path = file, .Passphrase = kPassphrase});
  ASSERT_FALSE(record);
  EXPECT_FALSE(is(record.error(), errWrongPassword));
}

// Extraction: everything lands below the folder, and nothing ever lands outside it.
TEST_F(extractionTest, WritesEveryEntryAtItsStoredPath) {
  // The large file has 3,145,728 + 333 = 3,146,061 bytes.
  testPackage p = samplePackage();
  // Several blocks of the reader's buffer, with a ragged end.
  p.addFile("Účty 2031/veľký.bin", contentOf((3 << 20) + 333, 9));
  const Result<packageManifest> record = extract(p);
  ASSERT_TRUE(record) << record.error().message();
  EXPECT_EQ(*record, p.Record);

  std::vector<std::string> expected;
  for (std::size_t i = 0; i < p.Record.Entries.size(); ++i) {
    const contentEntry& e = p.Record.Entries[i];
    const fs::path at = testing::diskPath(target() / pathFromText(e.StoredPath));
    // symlink_status does not follow links, so a link standing where a file or folder belongs
    // fails the checks below.
    const fs::file_status status = fs::symlink_status(at);
    ASSERT_TRUE(fs::exists(status)) << e.StoredPath;
    if (e.Kind == kEntryDirectory) {
      EXPECT_TRUE(fs::is_directory(status)) << e.StoredPath;
      // Modes are compared only where the platform has permission bits. Folders must be 0700 and
      // files 0600, so other users get no access to the restored data.
      if (testing::kPermissionBits) {
        EXPECT_EQ(testing::modeOf(at), 0700u) << e.StoredPath;
      }
    } else {
      EXPECT_TRUE(fs::is_regular_file(status)) << e.StoredPath;
      if (testing::kPermissionBits) {
        EXPECT_EQ(testing::modeOf(at), 0600u) << e.StoredPath;
      }
      // Items and record entries run in parallel, so the same index gives the bytes that were
      // packed for this entry.
      EXPECT_EQ(readFile(at), p.Items[i].Data) << e.StoredPath;
    }
    expected.push_back(e.StoredPath);
  }
  // The folders a chunk part needs are made as well; the record itself is not extracted.
  for (const char* implied : {".custodex", ".custodex/chunks", ".custodex/chunks/0000000000000003"}) {
    expected.push_back(implied);
    const fs::path at = testing::diskPath(target() / implied);
    ASSERT_TRUE(fs::is_directory(fs::symlink_status(at))) << implied;
    if (testing::kPermissionBits) {
      EXPECT_EQ(testing::modeOf(at), 0700u) << implied;
    }
  }
  // The implied folders were appended last, so the list has to be sorted before it can match the
  // tree.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(treeOf(target()), expected);
}

// Each name climbs out of the folder or is absolute, and is tried as a file and as a folder.
// "a/../../x", for example, goes into a, back to the folder and then one level above it.
TEST_F(extractionTest, NamesThatLeaveTheFolderWriteNothing) {
  const std::string absolute = (outside() / u8"absolútny").string();
  // The name field of a TAR header holds 100 bytes, and the raw item has to carry the absolute
  // path in it.
  ASSERT_LE(absolute.size(), 100u);
  for (const std::string& name : {std::string("../mimo/x"), std::string("../x"), absolute, std::string("a/../../x"),
                                  std::string("a/../../mimo/x"), std::string("./../x")}) {
    // In a TAR header type '0' is a regular file and type '5' a folder.
    for (const char type : {'0', '5'}) {
      SCOPED_TRACE(name + " type " + type);
      testPackage p = samplePackage();
      // The bad entry comes first, so nothing valid has been written when it is refused and the
      // target folder must still be empty.
      p.Items.insert(p.Items.begin(), rawItem(name, type, ""));
      const Result<packageManifest> record = extract(p);
      ASSERT_FALSE(record);
      EXPECT_TRUE(record.error().message().starts_with("Nepodporovaný názov ")) << record.error().message();
      EXPECT_TRUE(treeOf(outside()).empty());
      EXPECT_TRUE(treeOf(target()).empty());
      // The names that climb one level without entering another folder would end up here, next to
      // both folders checked above.
      EXPECT_FALSE(fs::exists(testing::diskPath(dir_.path() / "x")));
    }
  }
}

// A folder and a file under names from the sample are already there. Extraction has to fail with
// an error that isExist recognises, and the file must keep its old text.
TEST_F(extractionTest, NeverOverwritesAFile) {
  fs::create_directory(testing::diskPath(target() / u8"Účty 2031"));
  writeFile(target() / "a.txt", "pôvodný");
  const Result<packageManifest> record = extract(samplePackage());
  ASSERT_FALSE(record);
  EXPECT_TRUE(isExist(record.error())) << record.error().message();
  EXPECT_EQ(readFile(target() / "a.txt"), "pôvodný");
}

// A written file that no longer reads back as the record says (damaged by the disc, another program)
// is caught by the read-back pass.
TEST_F(extractionTest, ReadsBackEveryWrittenFile) {
  const testPackage p = samplePackage();
  bool damaged = false;
  const Result<packageManifest> record = extract(p, [&](const progressEvent& e) {
    // The first report for b.txt comes when a.txt has already been written, so one byte is
    // appended to a.txt at that moment. The flag limits the damage to a single byte, however many
    // reports follow.
    if (e.Path != "b.txt" || damaged) return;
    std::ofstream(testing::diskPath(target() / "a.txt"), std::ios::binary | std::ios::app) << "!";
    damaged = true;
  });
  // Without this check, a run in which the callback never met b.txt would look like a failure of
  // the read-back pass.
  ASSERT_TRUE(damaged);
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().message(), "Overenie zapísaného súboru zlyhalo: \"a.txt\"");
}

// Packages written by our writer read back whole, their files exact and their split files joined from
// the parts.
class roundTripTest : public ::testing::Test {
 protected:
  // The film has 2,097,152 + 4,321 = 2,101,473 bytes, more than two packages of 1 MiB can hold.
  // The empty file and the empty folder have no data of their own and would vanish if only content
  // were carried over.
  void makeSources() {
    fs::create_directories(testing::diskPath(source() / u8"Dokumenty/Účty"));
    writeFile(source() / "Dokumenty/zmluva.pdf", contentOf(70'000, 11));
    writeFile(source() / u8"Dokumenty/Účty/prázdny.txt", "");
    writeFile(source() / "film.mp4", contentOf((2 << 20) + 4321, 12));
    fs::create_directories(testing::diskPath(source() / u8"Dokumenty/Prázdny priečinok"));
  }
  fs::path source() const { return dir_.path() / "zdroj"; }

  struct readBack {
    fs::path Folder;
    packageManifest Record;
  };

  // Writes the archive, reads every package back into a folder of its own.
  std::vector<readBack> writeAndRead(bool isPrivate, std::int64_t limit) {
    auto plan = scanSources(Context(), {source().string()}, "");
    if (!plan) throw std::runtime_error(plan.error().message());
    auto packages = planPackages(Context(), *plan, isPrivate, limit);
    if (!packages) throw std::runtime_error(packages.error().message());
    // The split files are hashed before any package is written: each part's element has to carry
    // the digest of the whole file, and the reader refuses a part without it.
    if (auto hashed = hashSplitSources(Context(), *plan, *packages); !hashed)
      throw std::runtime_error(hashed.error().message());

    creationOptions options;
    options.Private = isPrivate;
    if (isPrivate) options.Passphrase = secretText(kPassphrase);
    jobManifest job = jobFor(isPrivate);
    // The number of packages is known only after planning. The reader compares it with each
    // record, so the job manifest must hold the planned count.
    job.PackageCount = static_cast<std::int64_t>(packages->size());

    std::vector<readBack> read;
    for (std::size_t i = 0; i < packages->size(); ++i) {
      // Packages are numbered from 1, so i = 0 gives index 1; the reader refuses a record with
      // index 0.
      const auto index = static_cast<std::int64_t>(i + 1);
      packageManifest header = emptyRecord();
      header.PackageIndex = index;
      header.PackageCount = job.PackageCount;
      header.Encryption = job.Encryption;
      const fs::path file = dir_.path() / pathFromText(packageFileName(index, isPrivate));
      auto info = writePackage(Context(), {.Plan = *plan,
                                           .Package = (*packages)[i],
                                           .Limit = limit,
                                           .Record = header,
                                           .Output = file,
                                           .Options = options});
      if (!info) throw std::runtime_error(info.error().message());

      const fs::path folder = dir_.path() / pathFromText("balík " + std::to_string(index));
      fs::create_directory(testing::diskPath(folder));
      auto handle = openDir(folder);
      if (!handle) throw std::runtime_error(handle.error().message());
      // The writer's own result serves as the listing, so the size, digest and index it reports
      // are checked against the file it wrote.
      Result<packageManifest> record = readPackageFile(Context(), {.Path = file,
                                                                   .Passphrase = options.Passphrase.view(),
                                                                   .Job = &job,
                                                                   .Listed = &*info,
                                                                   .ExtractTo = &*handle});
      if (!record) throw std::runtime_error(file.string() + ": " + record.error().message());
      EXPECT_EQ(record->PackageIndex, index);
      read.push_back({folder, std::move(*record)});
    }
    return read;
  }

  // Every file of the archive by its archive path, split files joined from their parts by offset.
  static std::map<std::string, std::string> restoredFiles(const std::vector<readBack>& packages) {
    std::map<std::string, std::string> files;
    for (const readBack& p : packages) {
      for (const contentEntry& e : p.Record.Entries) {
        if (e.Kind == kEntryDirectory) continue;
        const std::string data = readFile(p.Folder / pathFromText(e.StoredPath));
        if (e.Kind == kEntryFile) {
          files[e.Path] = data;
          continue;
        }
        std::string& joined = files[e.Path];
        // The first part met sizes the buffer and later ones leave it unchanged. A range that no
        // part covers stays filled with '?' and shows up in the comparison with the source.
        joined.resize(static_cast<std::size_t>(e.FileSize), '?');
        joined.replace(static_cast<std::size_t>(e.Offset), data.size(), data);
      }
    }
    return files;
  }

  tempDir dir_ = scratch();
};

// With a limit of 1,048,576 bytes two packages hold at most 2,097,152, which is 4,321 bytes less
// than the film. So there must be at least three packages and three parts.
TEST_F(roundTripTest, StandardArchiveSplitAcrossPackages) {
  makeSources();
  const std::vector<readBack> packages = writeAndRead(false, 1 << 20);
  ASSERT_GE(packages.size(), 3u);
  std::int64_t parts = 0;
  for (const readBack& p : packages)
    for (const contentEntry& e : p.Record.Entries) parts += e.Kind == kEntryChunk ? 1 : 0;
  EXPECT_GE(parts, 3);

  // Archive paths begin with the name of the scanned folder, not with its full path.
  const std::string root = source().filename().string();
  const std::map<std::string, std::string> files = restoredFiles(packages);
  const std::map<std::string, std::string> expected = {
      {root + "/Dokumenty/zmluva.pdf", readFile(source() / "Dokumenty/zmluva.pdf")},
      {root + "/Dokumenty/Účty/prázdny.txt", ""},
      {root + "/film.mp4", readFile(source() / "film.mp4")},
  };
  EXPECT_EQ(files, expected);
  // An empty folder never appears among the restored files, so it is looked for on the disk, in
  // whichever package's folder it was extracted.
  bool emptyFolder = false;
  for (const readBack& p : packages)
    emptyFolder = emptyFolder ||
                  fs::is_directory(testing::diskPath(p.Folder / pathFromText(root) / u8"Dokumenty/Prázdny priečinok"));
  EXPECT_TRUE(emptyFolder);
}

// The default limit is large enough for all the sources, so this covers encryption from writer to
// reader without split files.
TEST_F(roundTripTest, PrivateArchiveInOnePackage) {
  makeSources();
  const std::vector<readBack> packages = writeAndRead(true, kDefaultPackageLimit);
  // Must hold before packages[0] is used at the end.
  ASSERT_EQ(packages.size(), 1u);
  const std::string root = source().filename().string();
  const std::map<std::string, std::string> files = restoredFiles(packages);
  const std::map<std::string, std::string> expected = {
      {root + "/Dokumenty/zmluva.pdf", readFile(source() / "Dokumenty/zmluva.pdf")},
      {root + "/Dokumenty/Účty/prázdny.txt", ""},
      {root + "/film.mp4", readFile(source() / "film.mp4")},
  };
  EXPECT_EQ(files, expected);
  EXPECT_TRUE(
      fs::is_directory(testing::diskPath(packages[0].Folder / pathFromText(root) / u8"Dokumenty/Prázdny priečinok")));
}

}  // namespace
}  // namespace custodex
