/*
 * Writes packages from real files in scratch folders, reads them back and compares them with the
 * sources and the plan. The usual path is scan, then planAndHash, then writePackage, after which
 * readTar (behind decrypt for private packages) lists the entries. Planned entry i is paired with
 * read entry i, and the package's record follows as one extra entry at the end. Tests about
 * hashing call planPackages and hashSplitSources separately, so that they can watch progress or
 * interfere between reads. The rest exercise the size limit, sources that change after the scan,
 * cancellation and hashFileContext. Tests share only constants and helpers, so each can run alone.
 */
#include "package/package_writer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/format.hpp"
#include "formats/tar/header_cost.hpp"
#include "package/capped_writer.hpp"
#include "package/file_hash.hpp"
#include "package/package_reader.hpp"
#include "package/planning_cost.hpp"
#include "package/split_hash.hpp"
#include "package/writer_testkit.hpp"
#include "testing/modes.hpp"

namespace custodex {
namespace {

using namespace writertest;

// Compared in full both straight from cappedWriter and through writePackage, so the package writer
// has to pass this message on without adding to it.
const std::string kTooLarge = "Balík by prekročil maximálnu veľkosť; neúplný výstup sa odstráni";

// The expected record: the plan's elements with the digests of the data the entries hold.
packageManifest expectedRecord(const plannedPackage& package, const std::vector<readEntry>& entries, std::int64_t index,
                               std::int64_t count, bool isPrivate) {
  // The loop runs over the planned entries because the read list is one longer: its last item is
  // the record itself. The caller must make sure that entries holds at least as many items as the
  // plan, in the same order, since entries[i] is not checked here.
  packageManifest record = recordFor(index, count, isPrivate);
  for (std::size_t i = 0; i < package.Entries.size(); ++i) {
    contentEntry element = package.Entries[i].Content;
    // The digest comes from the bytes read out of the package, not from the plan, so a wrong
    // digest in the written record shows up as a difference. For a part of a split file this is
    // the digest of that part alone; FileSha256 stays as planned. Folders have no data and keep
    // what the plan gave them.
    if (element.Kind != kEntryDirectory) element.Sha256 = digestOf(entries[i].Data);
    record.Entries.push_back(element);
  }
  return record;
}

// A tree with the shapes a package must hold: an empty file, sizes around a block, a folder, a
// name that needs a pax record and a long ASCII name that fits a ustar prefix.
struct sampleTree {
  // The folder to hand to scan. Entry names start with its own name, so they resolve against its
  // parent, not against Root.
  fs::path Root;
  std::string LongName;  // 150 bytes, starting with "src/"
};

// Builds the tree under base/src. The folder must be called "src", because LongName and the checks
// that look up "src/empty.txt" spell that prefix out.
sampleTree makeSampleTree(const fs::path& base) {
  const fs::path src = base / "src";
  writeFile(src / "empty.txt", "");
  writeFile(src / "one.bin", contentOf(1, 1));
  // 512 bytes fill one tar block with no padding, while the 513 of the next file take two blocks,
  // 1024 bytes. An error in rounding would show in one of the two.
  writeFile(src / "block.bin", contentOf(512, 2));
  writeFile(src / "block-and-one.bin", contentOf(513, 3));
  // Large enough by itself to make the tar stream longer than one 65,536-byte chunk, which the
  // private package test requires.
  writeFile(src / "chunks.bin", contentOf(200'000, 4));
  writeFile(src / "Dokumenty" / u8"žltý kôň.txt", "Príliš žltý kôň úpel ďábelské ódy.");
  const std::string folder(60, 'f');
  // "src/" takes 4 bytes, the folder 60 and the slash after it 1, which leaves 85 for the file
  // name: 4 + 60 + 1 + 85 = 150. The whole is too long for the 100-byte ustar name field, but 85
  // bytes fit there and the 64 before the slash fit the 155-byte prefix.
  const std::string file(150 - 4 - 60 - 1, 'n');
  writeFile(src / utf8Name(folder) / utf8Name(file), contentOf(700, 5));
  return {src, "src/" + folder + "/" + file};
}

TEST(WritePackage, StandardPackageIsItsEntriesThenTheRecordThenTheEndMarker) {
  const tempDir dir = scratch();
  const sampleTree tree = makeSampleTree(dir.path());
  const sourcePlan plan = scan({tree.Root});
  const auto packages = planAndHash(plan, false, 0);
  // Limit 0 must give a single package here; the comparison with exactSingleSize at the end only
  // makes sense for one.
  ASSERT_EQ(packages.size(), 1u);
  const plannedPackage& package = packages[0];

  const fs::path file = dir.path() / "archive-000000001.tar";
  const auto info = writePackage(Context(), {.Plan = plan,
                                             .Package = package,
                                             .Record = recordFor(1, 1, false),
                                             .Output = file,
                                             .Options = optionsFor(false)});
  ASSERT_TRUE(info) << info.error().message();
  const std::string bytes = readFile(file);
  // Name is the bare file name without its folder, and the size and digest are those of the
  // finished file, end marker included.
  EXPECT_EQ(*info, (packageInfo{.Index = 1,
                                .Name = "archive-000000001.tar",
                                .SizeBytes = static_cast<std::int64_t>(bytes.size()),
                                .Sha256 = digestOf(bytes),
                                .Disc = 0}));
  // Only the owner may read and write the output. The check is left out where the platform has no
  // such permission bits.
  if (testing::kPermissionBits) {
    EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  }

  const std::vector<readEntry> entries = readTar(bytes);
  // The extra entry is the record. This has to stop the test on a mismatch, because the loop below
  // indexes entries by the plan's positions.
  ASSERT_EQ(entries.size(), package.Entries.size() + 1);
  std::int64_t contentBytes = 0;
  for (std::size_t i = 0; i < package.Entries.size(); ++i) {
    const tarHeader& planned = package.Entries[i].Header;
    const tarHeader& read = entries[i].Header;
    EXPECT_EQ(std::tie(read.Name, read.Size, read.Mode, read.ModTime, read.Type),
              std::tie(planned.Name, planned.Size, planned.Mode, planned.ModTime, planned.Type));
    if (planned.Type == tarEntryType::regular) {
      // Planned names begin with "src/", so they are joined to the parent of the selected folder
      // to find the source again.
      EXPECT_EQ(entries[i].Data, readFile(dir.path() / utf8Name(planned.Name))) << planned.Name;
    }
    // Adds up the predicted bytes of header and padded data. A 513-byte file adds 1024 to its
    // header cost, an empty one or a folder adds nothing to it.
    contentBytes += headerCost(planned).value() + round512(planned.Size);
  }

  // The record comes last, as a plain file with time 0, and describes exactly the entries before it.
  const readEntry& last = entries.back();
  EXPECT_EQ(last.Header.Name, ".custodex/package.json");
  EXPECT_EQ(last.Header.Mode, 0600u);
  EXPECT_EQ(last.Header.ModTime, 0);
  EXPECT_EQ(last.Header.Type, tarEntryType::regular);
  // The comparison is on the JSON text, so the order of fields and the leaving out of empty ones
  // count as well as the values.
  EXPECT_EQ(last.Data, compactJSON(expectedRecord(package, entries, 1, 1, false)));
  const packageManifest record = parseRecord(last.Data);
  for (const contentEntry& e : record.Entries)
    if (e.Path == "src/empty.txt") {
      EXPECT_EQ(e.SizeBytes, 0);
      EXPECT_EQ(e.Sha256, kEmptyDigest);
    }

  // Nothing but headers, data in whole blocks, the record and two zero blocks: an empty file has no
  // data block and nothing follows the end marker.
  const auto recordLength = static_cast<std::int64_t>(last.Data.size());
  // The 512 is the record's own header, a single block as its name is short. The 1024 is the end
  // marker. Any stray block between entries would break the sum.
  EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), contentBytes + 512 + round512(recordLength) + 1024);
  EXPECT_EQ(bytes.substr(bytes.size() - 1024), std::string(1024, '\0'));
  // The planner's exact size is the size of the file it predicts.
  EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), exactSingleSize(package, false));
}

TEST(WritePackage, LongAsciiNameIsOneUstarBlockWithPrefix) {
  const tempDir dir = scratch();
  const sampleTree tree = makeSampleTree(dir.path());
  const sourcePlan plan = scan({tree.Root});
  const auto packages = planAndHash(plan, false, 0);
  const fs::path file = dir.path() / "out.tar";
  ASSERT_TRUE(writePackage(Context(), {.Plan = plan,
                                       .Package = packages[0],
                                       .Record = recordFor(1, 1, false),
                                       .Output = file,
                                       .Options = optionsFor(false)}));
  const std::string bytes = readFile(file);

  // Walks the raw bytes by the planner's costs instead of parsing them. The block found for the
  // long name is the right one only if the cost of every entry before it was right too.
  std::size_t offset = 0;
  bool found = false;
  for (const plannedEntry& entry : packages[0].Entries) {
    const std::int64_t cost = headerCost(entry.Header).value();
    if (entry.Header.Name == tree.LongName) {
      found = true;
      // Must hold before the block is looked at: with a pax record in front, the block at this
      // offset would not be the file's own header.
      ASSERT_EQ(cost, 512);
      const std::string block = bytes.substr(offset, 512);
      // The last slash is at index 64, so the prefix is 64 bytes and the name 85. The slash
      // between them is not stored; a reader puts it back when it joins the two fields.
      const std::size_t slash = tree.LongName.rfind('/');
      // Offsets are those of the ustar header: name at 0, type at 156, prefix at 345. The type '0'
      // is a regular file.
      EXPECT_EQ(block[156], '0');
      // Fields shorter than their space are filled with zero bytes, and c_str() cuts the text at
      // the first one. That works because neither part fills its field.
      EXPECT_EQ(block.substr(0, 100).c_str(), tree.LongName.substr(slash + 1));
      EXPECT_EQ(block.substr(345, 155).c_str(), tree.LongName.substr(0, slash));
    }
    offset += static_cast<std::size_t>(cost + round512(entry.Header.Size));
  }
  // Without this the test would pass with no check made if the long name were missing from the
  // plan.
  EXPECT_TRUE(found);
}

TEST(WritePackage, PrivatePackageIsTheTarStreamInAgeWithItsExactOverhead) {
  const tempDir dir = scratch();
  const sampleTree tree = makeSampleTree(dir.path());
  const sourcePlan plan = scan({tree.Root});
  const auto packages = planAndHash(plan, true, 0);
  ASSERT_EQ(packages.size(), 1u);

  const fs::path file = dir.path() / "archive-000000001.tar.age";
  const auto info = writePackage(Context(), {.Plan = plan,
                                             .Package = packages[0],
                                             .Record = recordFor(1, 1, true),
                                             .Output = file,
                                             .Options = optionsFor(true)});
  ASSERT_TRUE(info) << info.error().message();
  const std::string bytes = readFile(file);
  EXPECT_EQ(info->SizeBytes, static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(info->Sha256, digestOf(bytes));
  EXPECT_EQ(info->Name, "archive-000000001.tar.age");

  // The overhead is worked out from the length of the plain tar stream, which is known only after
  // decrypting.
  const std::string stream = decrypt(bytes, kPassphrase);
  const std::int64_t L = static_cast<std::int64_t>(stream.size());
  ASSERT_GT(L, 65'536);  // several payload chunks
  // Each payload chunk holds up to 65,536 bytes and adds a 16-byte tag. The division rounds up, so
  // 65,536 bytes count as one chunk and 65,537 as two; the other terms do not depend on L.
  EXPECT_EQ(info->SizeBytes, 150 + 16 + L + 16 * ((L + 65'535) / 65'536));
  EXPECT_EQ(info->SizeBytes, exactSingleSize(packages[0], true));

  const std::vector<readEntry> entries = readTar(stream);
  ASSERT_EQ(entries.back().Header.Name, ".custodex/package.json");
  EXPECT_EQ(entries.back().Data, compactJSON(expectedRecord(packages[0], entries, 1, 1, true)));
  EXPECT_EQ(parseRecord(entries.back().Data).Encryption, "age-scrypt");
}

TEST(WritePackage, SplitFileIsCutIntoPartsThatJoinToTheFile) {
  const tempDir dir = scratch();
  const std::string big = contentOf(40'000, 7);
  writeFile(dir.path() / "src" / "big.bin", big);
  writeFile(dir.path() / "src" / "small.txt", "after the split");
  const sourcePlan plan = scan({dir.path() / "src"});
  const auto packages = planAndHash(plan, false, kSmallLimit);
  ASSERT_GE(packages.size(), 4u);  // the folder, at least two parts, the file after them
  const auto written = writeArchive(plan, packages, dir.path(), false, kSmallLimit);

  // Gathers the parts in package order. Its length before a part is added is also the offset that
  // part must state, so the offset check has to come before the append.
  std::string joined;
  std::int64_t parts = 0;
  for (std::size_t i = 0; i < written.size(); ++i) {
    const std::string bytes = readFile(written[i].File);
    EXPECT_EQ(written[i].Info.SizeBytes, static_cast<std::int64_t>(bytes.size()));
    EXPECT_LE(written[i].Info.SizeBytes, kSmallLimit);
    const std::vector<readEntry> entries = readTar(bytes);
    const std::string& recordText = entries.back().Data;
    // Packages are numbered from 1, and every record also states how many there are in all, so the
    // records depend on the final count.
    EXPECT_EQ(recordText, compactJSON(expectedRecord(packages[i], entries, static_cast<std::int64_t>(i) + 1,
                                                     static_cast<std::int64_t>(written.size()), false)));
    // Stops before the last entry, which is the record and has no planned counterpart. Writing k +
    // 1 on the left avoids subtracting from an unsigned size.
    for (std::size_t k = 0; k + 1 < entries.size(); ++k) {
      const contentEntry& e = packages[i].Entries[k].Content;
      if (e.Kind != kEntryChunk) continue;
      // A part must be alone in its package. The search for "offset" below relies on it, as it
      // looks through the whole record text and not one element.
      ASSERT_EQ(packages[i].Entries.size(), 1u) << "a part shares its package";
      ++parts;
      // Part numbers start at 1 and run on across packages; they do not start again in each one.
      EXPECT_EQ(e.Part, parts);
      EXPECT_EQ(e.Offset, static_cast<std::int64_t>(joined.size()));
      EXPECT_EQ(e.Sha256, digestOf(entries[k].Data));
      // Every part carries the digest and size of the whole file beside its own digest, so each
      // package names the file it belongs to.
      EXPECT_EQ(e.FileSha256, digestOf(big));
      EXPECT_EQ(e.FileSize, static_cast<std::int64_t>(big.size()));
      // The first part's element leaves out its zero offset.
      EXPECT_EQ(recordText.find("\"offset\"") == std::string::npos, e.Part == 1) << recordText;
      joined += entries[k].Data;
    }
  }
  EXPECT_GE(parts, 2);
  EXPECT_EQ(joined, big);
}

TEST(WritePackage, ExistingOutputFileIsNeverTouched) {
  const tempDir dir = scratch();
  writeFile(dir.path() / "src" / "a.txt", "data");
  const sourcePlan plan = scan({dir.path() / "src"});
  const auto packages = planAndHash(plan, false, 0);
  const fs::path file = dir.path() / "archive-000000001.tar";
  writeFile(file, "earlier content");
  // Taken before the write, so that even rewriting the file with the same bytes would be noticed
  // by its time.
  const std::int64_t before = modifiedOf(file);

  const auto info = writePackage(Context(), {.Plan = plan,
                                             .Package = packages[0],
                                             .Record = recordFor(1, 1, false),
                                             .Output = file,
                                             .Options = optionsFor(false)});
  ASSERT_FALSE(info);
  // The kind of error matters: the refusal must come from finding the file there, not from some
  // other failure that happened to leave it alone.
  EXPECT_TRUE(isExist(info.error())) << info.error().message();
  EXPECT_EQ(readFile(file), "earlier content");
  EXPECT_EQ(modifiedOf(file), before);
}

// Changes of a source after the scan that stop the write: a new time, another file in its place, a
// shorter file, and bytes of a part changed behind the time it had. A time moved by nanoseconds and
// a link in its place are in package_writer_linux_test.cpp.
TEST(WritePackage, SourceChangedAfterTheScanStopsTheWrite) {
  // Each case has a name, a change made to the source folder and the message the write must then
  // fail with.
  expectSourceChangesStopTheWrite({
      {"newer time, same size",
       [](const fs::path& src) {
         fs::last_write_time(src / "a.txt", fs::last_write_time(src / "a.txt") + std::chrono::seconds(10));
       },
       kSourceChanged},
      {"replaced by another file with the same size and time",
       [](const fs::path& src) {
         // The copy is made while the original still exists, so the two are different files on
         // disk. With equal size and time, after the rename only the file's identity is left to
         // give the change away.
         writeFile(src / "a.new", readFile(src / "a.txt"));
         fs::last_write_time(src / "a.new", fs::last_write_time(src / "a.txt"));
         fs::rename(src / "a.new", src / "a.txt");
       },
       kSourceChanged},
      {"shrunk", [](const fs::path& src) { fs::resize_file(src / "a.txt", 3); }, kSourceChanged},
      {"part bytes changed, time put back",
       [](const fs::path& src) {
         // The old time has to be read before the rewrite, which sets a new one, and put back
         // after it.
         const fs::file_time_type t = fs::last_write_time(src / "big.bin");
         std::string data = readFile(src / "big.bin");
         // Flips one bit and keeps the size. With the time restored as well, only the content
         // digest can tell, which is why this case expects its own message and not kSourceChanged.
         data[30'000] = static_cast<char>(data[30'000] ^ 1);
         writeFile(src / "big.bin", data);
         fs::last_write_time(src / "big.bin", t);
       },
       "Veľký súbor sa počas archivácie zmenil: \"src/big.bin\""},
  });
}

// Digests handed in by the source proof are written as they are, without hashing the files again,
// so the read-back is what tells a right one from a wrong one.
TEST(WritePackage, KnownDigestsAreRecordedAsGivenAndTheReadBackJudgesThem) {
  const tempDir dir = scratch();
  const fs::path src = dir.path() / "src";
  writeFile(src / "a.txt", "alpha text");
  writeFile(src / "b.bin", contentOf(70'000, 3));
  writeFile(src / "folder" / "c.txt", "gamma");
  const sourcePlan plan = scan({src});
  const auto packages = planAndHash(plan, false, 0);
  ASSERT_EQ(packages.size(), 1u);

  // One slot for each plan item, at the same index. Folders keep an empty slot, as there is
  // nothing to hash.
  sourceDigests right(plan.items.size());
  // Starts one past the last index, meaning not found. The assertion after the loop checks it
  // before it is used as an index.
  std::size_t aIndex = plan.items.size();
  for (std::size_t i = 0; i < plan.items.size(); ++i) {
    if (plan.items[i].info.isDirectory()) continue;
    right[i] = crypto::sha256(asBytes(readFile(dir.path() / utf8Name(plan.items[i].name))));
    if (plan.items[i].name == "src/a.txt") aIndex = i;
  }
  ASSERT_LT(aIndex, plan.items.size());
  // Copied from the right list so that the two differ in a.txt alone and the read-back has exactly
  // one file to complain about.
  sourceDigests wrong = right;
  wrong[aIndex] = crypto::sha256(asBytes("not alpha text"));

  // Written without known digests, as the reference that the package with the right ones must
  // equal byte for byte.
  const fs::path plain = dir.path() / "plain.tar";
  ASSERT_TRUE(writePackage(Context(), {.Plan = plan,
                                       .Package = packages[0],
                                       .Record = recordFor(1, 1, false),
                                       .Output = plain,
                                       .Options = optionsFor(false)}));
  struct knownCase {
    std::string Name;
    const sourceDigests* Known;
    std::string ReadBack;
  };
  const std::vector<knownCase> cases = {
      {"the proven digests", &right, "<success>"},
      {"one digest that the file does not have", &wrong, "Obsah balíka nesúhlasí s manifestom: \"src/a.txt\""},
  };
  for (const knownCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case needs its own output name, because writePackage refuses a file that already
    // exists.
    const fs::path file = dir.path() / utf8Name(c.Name + ".tar");
    const auto info = writePackage(Context(), {.Plan = plan,
                                               .Package = packages[0],
                                               .Record = recordFor(1, 1, false),
                                               .Output = file,
                                               .Options = optionsFor(false),
                                               .Known = c.Known});
    // Success is required for the wrong digest too: the write takes it as given, and the mismatch
    // surfaces only in readPackageFile below.
    ASSERT_TRUE(info) << info.error().message();
    const packageManifest record = parseRecord(readTar(readFile(file)).back().Data);
    for (const contentEntry& e : record.Entries) {
      if (e.Path == "src/a.txt") {
        // Known holds raw digests and the record holds hex text. The two stars are for the pointer
        // to the list and for the optional slot.
        EXPECT_EQ(e.Sha256, hexEncode(*(*c.Known)[aIndex]));
      }
    }
    // Compares addresses, not contents, to pick out the case with the right digests.
    if (c.Known == &right) {
      EXPECT_EQ(readFile(file), readFile(plain)) << "the same package as without them";
    }
    const auto read = readPackageFile(Context(), {.Path = file, .Listed = &*info});
    EXPECT_EQ(read ? std::string("<success>") : read.error().message(), c.ReadBack);
  }
}

TEST(HashSplitSources, FillsEveryPartAndReportsItsProgress) {
  const tempDir dir = scratch();
  // At a limit of 1,100,000 bytes the 3,000,000 bytes cannot fit into fewer than three packages.
  const std::string big = contentOf(3'000'000, 9);  // parts of several reads each
  writeFile(dir.path() / "src" / "big.bin", big);
  writeFile(dir.path() / "src" / "other.bin", contentOf(20'000, 10));
  const sourcePlan plan = scan({dir.path() / "src"});
  // Planned without hashing, so the digests checked below can only come from hashSplitSources,
  // which fills them into these packages in place.
  auto packages = planPackages(Context(), plan, false, 1'100'000).value();

  std::vector<progressEvent> events;
  ASSERT_TRUE(hashSplitSources(Context(), plan, packages, [&](const progressEvent& e) { events.push_back(e); }));
  std::int64_t offset = 0;
  for (const plannedPackage& package : packages)
    for (const plannedEntry& entry : package.Entries) {
      if (entry.Content.Kind != kEntryChunk) {
        // The split file may appear only as parts. Other entries are skipped, since this step does
        // not hash them.
        EXPECT_NE(entry.Content.Path, "src/big.bin");
        continue;
      }
      const std::string part =
          big.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(entry.Content.SizeBytes));
      EXPECT_EQ(entry.Content.Sha256, digestOf(part));
      EXPECT_EQ(entry.Content.FileSha256, digestOf(big));
      offset += entry.Content.SizeBytes;
    }
  // The parts must cover the file to its last byte; a plan that dropped the tail would pass the
  // checks in the loop.
  EXPECT_EQ(offset, static_cast<std::int64_t>(big.size()));

  ASSERT_GE(events.size(), 3u);
  std::int64_t done = 0;
  for (const progressEvent& e : events) {
    EXPECT_EQ(e.Activity, "Kontrolujem veľké súbory");
    // other.bin is small enough to stay whole, so it must never show up in the progress.
    EXPECT_EQ(e.Path, "src/big.bin");
    EXPECT_EQ(e.Total, static_cast<std::int64_t>(big.size()));
    // Done has to grow with every event across all parts. Starting again from zero at a new part,
    // or reporting an empty read, would fail here.
    EXPECT_GT(e.Done, done);
    done = e.Done;
  }
  EXPECT_EQ(done, static_cast<std::int64_t>(big.size()));
}

TEST(HashSplitSources, FileChangedWhileItIsReadFails) {
  struct change {
    std::string Name;
    std::function<void(const fs::path& file)> Apply;
    std::string Message;
  };
  const std::vector<change> cases = {
      {"time moved",
       [](const fs::path& file) { fs::last_write_time(file, fs::last_write_time(file) - std::chrono::seconds(100)); },
       "Veľký zdrojový súbor sa počas kontroly zmenil"},
      {"grew", [](const fs::path& file) { writeFile(file, contentOf(60'000, 11)); },
       "Veľký zdrojový súbor sa počas kontroly zmenil"},
      {"shrunk", [](const fs::path& file) { fs::resize_file(file, 10'000); },
       "Čítanie veľkého súboru: neočakávaný koniec súboru"},
  };
  for (const change& c : cases) {
    SCOPED_TRACE(c.Name);
    const tempDir dir = scratch();
    const fs::path file = dir.path() / "src" / "big.bin";
    writeFile(file, contentOf(40'000, 11));
    const sourcePlan plan = scan({dir.path() / "src"});
    auto packages = planPackages(Context(), plan, false, kSmallLimit).value();
    bool applied = false;
    const auto hashed = hashSplitSources(Context(), plan, packages, [&](const progressEvent&) {
      // Changes the file at the first progress event only, when part of it has been read. Without
      // the flag, later events would apply the change again, moving the time by another 100
      // seconds for instance.
      if (!std::exchange(applied, true)) c.Apply(file);
    });
    EXPECT_EQ(outcomeText(hashed), c.Message);
  }
}

TEST(CappedWriter, RefusesTheWriteThatWouldCrossTheLimitWhole) {
  struct step {
    std::size_t Size;
    bool Accepted;
  };
  struct scenario {
    std::int64_t Limit;
    std::vector<step> Steps;
  };
  // In the first scenario 4 + 6 reaches 10 exactly, so one more byte is refused but an empty write
  // still passes. In the third, 7 + 4 would make 11 and is refused, yet 3 is then accepted: a
  // refusal neither uses up room nor closes the writer.
  const std::vector<scenario> scenarios = {
      {10, {{4, true}, {6, true}, {1, false}, {0, true}}},
      {10, {{11, false}, {10, true}}},
      {10, {{7, true}, {4, false}, {3, true}}},
      {0, {{0, true}, {1, false}}},
  };
  for (const scenario& s : scenarios) {
    MemoryWriter sink;
    cappedWriter capped(sink, s.Limit);
    std::size_t accepted = 0;
    for (const step& st : s.Steps) {
      SCOPED_TRACE(sprintf("limit %d, write %d after %d", s.Limit, st.Size, accepted));
      const std::string data = contentOf(st.Size, static_cast<std::uint32_t>(accepted));
      const auto written = capped.write(asBytes(data));
      if (st.Accepted) {
        EXPECT_TRUE(written);
        accepted += st.Size;
      } else {
        EXPECT_EQ(outcomeText(written), kTooLarge);
      }
      // Checked after refused writes too: neither the sink nor Count may move, so no part of a
      // refused write gets through.
      EXPECT_EQ(sink.data.size(), accepted);
      EXPECT_EQ(capped.Count, static_cast<std::int64_t>(accepted));
    }
  }
}

TEST(WritePackage, PackageLimitIsNeverCrossed) {
  const tempDir dir = scratch();
  writeFile(dir.path() / "src" / "a.bin", contentOf(5'000, 12));
  const sourcePlan plan = scan({dir.path() / "src"});
  // Planned without a limit, so in the two writes below only the writer's own Limit can stop
  // anything.
  const auto packages = planAndHash(plan, false, 0);
  const std::int64_t exact = exactSingleSize(packages[0], false);

  const fs::path fits = dir.path() / "fits.tar";
  // A limit equal to the exact size must be enough; the bound is inclusive.
  const auto full = writePackage(Context(), {.Plan = plan,
                                             .Package = packages[0],
                                             .Limit = exact,
                                             .Record = recordFor(1, 1, false),
                                             .Output = fits,
                                             .Options = optionsFor(false)});
  ASSERT_TRUE(full) << full.error().message();
  EXPECT_EQ(full->SizeBytes, exact);

  const fs::path over = dir.path() / "over.tar";
  const auto cut = writePackage(Context(), {.Plan = plan,
                                            .Package = packages[0],
                                            .Limit = exact - 1,
                                            .Record = recordFor(1, 1, false),
                                            .Output = over,
                                            .Options = optionsFor(false)});
  EXPECT_EQ(outcomeText(cut), kTooLarge);
  // Left in place for the creation job to remove; it holds only what was written before the refused
  // write, none of that write's bytes.
  const std::string partial = readFile(over);
  // The limit is one byte short, so the write that fails is the one that completes the file. The
  // 1024-byte end marker must then be missing whole, not cut to 1023 bytes.
  EXPECT_LE(static_cast<std::int64_t>(partial.size()), exact - 1024);
  // What was written is the start of the complete package, so the limit changes where the output
  // stops and not what it holds.
  EXPECT_EQ(partial, readFile(fits).substr(0, partial.size()));
}

TEST(WritePackage, PrivateModeWithoutPassphraseFails) {
  const tempDir dir = scratch();
  writeFile(dir.path() / "src" / "a.txt", "data");
  const sourcePlan plan = scan({dir.path() / "src"});
  const auto packages = planAndHash(plan, true, 0);
  creationOptions options = optionsFor(true);
  // Private mode stays on and only the passphrase is emptied. The write must fail then, not fall
  // back to an unencrypted package.
  options.Passphrase = secretText();
  const auto info = writePackage(Context(), {.Plan = plan,
                                             .Package = packages[0],
                                             .Record = recordFor(1, 1, true),
                                             .Output = dir.path() / "archive-000000001.tar.age",
                                             .Options = options});
  EXPECT_EQ(outcomeText(info), "passphrase can't be empty");
}

TEST(Cancellation, StopsWithTheContextError) {
  const tempDir dir = scratch();
  const fs::path big = dir.path() / "src" / "big.bin";
  writeFile(big, contentOf(3'000'000, 13));
  const sourcePlan plan = scan({dir.path() / "src"});
  auto packages = planPackages(Context(), plan, false, 0).value();

  {
    SCOPED_TRACE("hashSplitSources, during a read");
    // Needs its own plan with a limit: the one above, with limit 0, has no split file and would
    // give hashSplitSources nothing to read.
    auto split = planPackages(Context(), plan, false, 1'100'000).value();
    Context ctx;
    // Cancels from inside the progress callback, so the hashing has begun and must notice the
    // cancelled context before its next piece of work.
    const auto hashed = hashSplitSources(ctx, plan, split, [&](const progressEvent&) { ctx.cancel(); });
    ASSERT_FALSE(hashed);
    EXPECT_TRUE(is(hashed.error(), errContextCanceled)) << hashed.error().message();
  }
  {
    SCOPED_TRACE("hashFileContext, during a read");
    Context ctx;
    const auto digest = hashFileContext(ctx, big, [&](const progressEvent&) { ctx.cancel(); });
    ASSERT_FALSE(digest);
    EXPECT_TRUE(is(digest.error(), errContextCanceled)) << digest.error().message();
  }
  {
    SCOPED_TRACE("writePackage, before an entry");
    Context ctx;
    // Cancelled before the call, so no entry may be written. The file is still expected below,
    // which means the output is created before the context is looked at.
    ctx.cancel();
    const fs::path file = dir.path() / "archive-000000001.tar";
    const auto info = writePackage(ctx, {.Plan = plan,
                                         .Package = packages[0],
                                         .Record = recordFor(1, 1, false),
                                         .Output = file,
                                         .Options = optionsFor(false)});
    ASSERT_FALSE(info);
    EXPECT_TRUE(is(info.error(), errContextCanceled)) << info.error().message();
    EXPECT_TRUE(fs::exists(file));  // the partial file stays for the creation job to remove
  }
}

TEST(HashFileContext, DigestsTheWholeFileAndReportsEachRead) {
  const tempDir dir = scratch();
  const std::string data = contentOf(2'500'000, 14);
  const fs::path file = dir.path() / "data.bin";
  writeFile(file, data);

  std::vector<progressEvent> events;
  const auto digest = hashFileContext(Context(), file, [&](const progressEvent& e) { events.push_back(e); });
  ASSERT_TRUE(digest) << digest.error().message();
  EXPECT_EQ(digest->Sha256, digestOf(data));
  EXPECT_EQ(digest->Bytes, static_cast<std::int64_t>(data.size()));
  // At least three events show that the file is read in pieces, which is what gives cancellation a
  // chance between them.
  ASSERT_GE(events.size(), 3u);
  std::int64_t done = 0;
  for (const progressEvent& e : events) {
    EXPECT_EQ(e.Activity, "Overujem kontrolný súčet");
    // No path is reported here, unlike in hashSplitSources, where the event names the file.
    EXPECT_EQ(e.Path, "");
    EXPECT_EQ(e.Total, static_cast<std::int64_t>(data.size()));
    EXPECT_GT(e.Done, done);
    done = e.Done;
  }
  EXPECT_EQ(done, static_cast<std::int64_t>(data.size()));

  // The comma operator runs its left side first, so the empty file exists by the time it is
  // hashed.
  const auto empty = (writeFile(dir.path() / "empty", ""), hashFileContext(Context(), dir.path() / "empty"));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->Sha256, kEmptyDigest);
  EXPECT_EQ(empty->Bytes, 0);

  // A folder is refused with a message of its own, while a missing path must keep the system's
  // "not found" kind, so that callers can tell the two apart.
  EXPECT_EQ(outcomeText(hashFileContext(Context(), dir.path())), "Očakáva sa bežný súbor");
  const auto missing = hashFileContext(Context(), dir.path() / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(isNotExist(missing.error())) << missing.error().message();
}

}  // namespace
}  // namespace custodex
